// Real pointer presses at an element's centre (viewport coordinates), sent
// through the driver as input events, as a user's mouse would.
export async function centreOf(session, selector) {
  return session.execute(
    `const element = document.querySelector(arguments[0]);
     if (!element) return null;
     const box = element.getBoundingClientRect();
     return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`,
    selector,
  );
}

export async function pressAt(session, [x, y], presses = 1) {
  const clicks = [];
  for (let i = 0; i < presses; i += 1) clicks.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
  await session.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: 'viewport', x, y }, ...clicks],
    },
  ]);
  await session.releaseActions();
}

export async function press(session, selector, presses = 1) {
  const point = await centreOf(session, selector);
  if (!point) throw new Error(`nothing matches ${selector}`);
  await pressAt(session, point, presses);
}
