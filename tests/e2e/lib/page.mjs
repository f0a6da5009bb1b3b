// Pressing things in the page as a user would, and keeping pictures of views.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Presses, with a real click through the driver, the element that `find` (a
// function body run in the page with `args`) returns, scrolled into view first.
export async function pressFound(session, find, what, ...args) {
  const found = await session.execute(
    `const element = (() => { ${find} })(...arguments);
     if (!element) return false;
     element.scrollIntoView({ block: 'center' });
     element.setAttribute('data-e2e-target', '');
     return true;`,
    ...args,
  );
  assert.ok(found, what);
  const element = await session.find('[data-e2e-target]');
  await session.execute(`document.querySelector('[data-e2e-target]').removeAttribute('data-e2e-target')`);
  await session.click(element);
}

// A button by its label, its spoken name, or the start of its label (a chip's
// label ends in its count) or its end (a sidebar entry starts with a glyph).
export const pressButton = (session, name, scope = 'main') =>
  pressFound(
    session,
    `const [scope, name] = arguments;
     return [...document.querySelectorAll(scope + ' button')].find((b) => {
       const label = b.textContent.trim();
       return label === name || label.startsWith(name + ' ') || label.endsWith(name) || b.getAttribute('aria-label') === name;
     });`,
    `a button "${name}" in ${scope}`,
    scope,
    name,
  );

// Where pictures go: the run's own results directory (each desktop has one).
let picturesIn = 'e2e';
export function keepPicturesIn(directory) {
  picturesIn = directory;
}

// Keeps the driver's picture of the window once the view's entrance animation has ended.
export async function keepPicture(session, buildDir, name) {
  await new Promise((resolve) => setTimeout(resolve, 400));
  writeFileSync(join(buildDir, picturesIn, `${name}.png`), await session.screenshot());
}
