/** The view the shell shows. There is no history: each change replaces the value. */
export type Route =
  | { name: 'marketplace' }
  | { name: 'detail'; slug: string }
  | { name: 'status' }
  | { name: 'settings' };

/** Whether going to `next` leaves the view of `current` in place (pressing the active entry). */
export function keepsView(current: Route, next: Route): boolean {
  if (current.name === 'detail' && next.name === 'detail') return current.slug === next.slug;
  return current.name === next.name;
}
