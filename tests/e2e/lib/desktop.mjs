// The desktop as a user meets it: the real pointer (xdotool on the tests'
// X server, which a nested Wayland compositor also takes its input from) and
// where the program's window lies on the screen, in the screen's pixels.
import { run, waitUntil } from './processes.mjs';

export class Pointer {
  constructor(env) {
    this.env = env;
  }

  async move([x, y]) {
    await run('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y))], { env: this.env });
  }

  async down() {
    await run('xdotool', ['mousedown', '1'], { env: this.env });
  }

  async up() {
    await run('xdotool', ['mouseup', '1'], { env: this.env });
  }

  // `gapMs` apart: a double press counts as one within the toolkit's 400 ms.
  async click(point, presses = 1, gapMs = 80) {
    await this.move(point);
    await run('xdotool', ['click', '--repeat', String(presses), '--delay', String(gapMs), '1'], { env: this.env });
  }

  // Presses at `from`, waits for `ready()` (the window system has taken the
  // drag over), then moves by `by` and lets go.
  async dragOnceReady(from, by, ready, what) {
    await this.move(from);
    await this.down();
    try {
      await waitUntil(ready, { what, timeoutMs: 10000, intervalMs: 50 });
      await this.move([from[0] + by[0] / 2, from[1] + by[1] / 2]);
      await this.move([from[0] + by[0], from[1] + by[1]]);
    } finally {
      await this.up();
    }
  }

  // Presses at `from`, moves by `by` and, before letting go, waits until
  // `until()` holds: a window system that takes
  // over the drag only a moment after the press may miss the first moves, so
  // the pointer goes on moving (half-way and back to the end) until the sign
  // is seen.
  async drag(from, by, until, what) {
    const to = [from[0] + by[0], from[1] + by[1]];
    const half = [from[0] + by[0] / 2, from[1] + by[1] / 2];
    await this.move(from);
    await this.down();
    try {
      await waitUntil(
        async () => {
          await this.move(half);
          await this.move(to);
          return until();
        },
        { what, timeoutMs: 10000, intervalMs: 150 },
      );
    } finally {
      await this.up();
    }
  }
}

// Under X11 the X server itself knows where the window is.
export function x11Desktop({ x11, env, scale = 1 }) {
  return {
    kind: 'x11',
    scale,
    pointer: new Pointer(env),
    async size() {
      const { width, height } = await this.frame();
      return { width, height };
    },
    async frame() {
      const id = await x11.waitForWindow('KorvexLine');
      const { x, y, width, height } = await x11.geometry(id);
      return { x, y, width, height };
    },
  };
}

// A Wayland client never learns where its window is, so the page is asked
// where a pointer at a known screen position landed: `output` is where the
// compositor's output lies on the X screen. The window must cover the
// screen point `probe`.
export function waylandDesktop({ env, output, session: getSession, scale = 1 }) {
  const pointer = new Pointer(env);
  return {
    kind: 'wayland',
    scale,
    pointer,
    async size() {
      const [width, height] = await getSession().execute('return [window.innerWidth, window.innerHeight]');
      return { width: width * scale, height: height * scale };
    },
    // Moves the pointer: not while a button is held.
    async frame() {
      const session = getSession();
      const [width, height] = await session.execute('return [window.innerWidth, window.innerHeight]');
      await session.execute(
        `window.__e2ePointer = null;
         if (!window.__e2ePointerWatch) {
           window.__e2ePointerWatch = true;
           addEventListener('mousemove', (event) => { window.__e2ePointer = [event.clientX, event.clientY]; }, true);
         }`,
      );
      const probe = await this.probePoint();
      // A move to where the pointer already is makes no event: it comes
      // from a few pixels away.
      const seenAt = async (point, [dx, dy]) => {
        await pointer.move([point[0] + dx, point[1] + dy]);
        await session.execute('window.__e2ePointer = null');
        await pointer.move(point);
        return waitUntil(() => session.execute('return window.__e2ePointer'), { what: 'the page to see the pointer', timeoutMs: 5000, intervalMs: 50 });
      };
      // Two points 10 px apart, seen 10 px apart: neither answer is a late
      // event of an earlier move. The two come from different sides, so two
      // late events (each of its approach) can never pass for the pair.
      let seen;
      await waitUntil(
        async () => {
          const first = await seenAt(probe, [5, 5]);
          const second = await seenAt([probe[0] + 10, probe[1]], [-5, 7]);
          seen = first;
          return Math.abs((second[0] - first[0]) * scale - 10) < 0.5 && second[1] === first[1];
        },
        { what: 'a steady pointer position in the page', timeoutMs: 15000 },
      );
      return {
        x: Math.round(probe[0] - seen[0] * scale),
        y: Math.round(probe[1] - seen[1] * scale),
        width: width * scale,
        height: height * scale,
      };
    },
    // The middle of the output: every placement of a window at least half the
    // output's size covers it.
    async probePoint() {
      return [output.x + Math.round(output.width / 2), output.y + Math.round(output.height / 2)];
    },
  };
}
