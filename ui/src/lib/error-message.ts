/** The text a view shows for a failure: an error's message, or the value itself (native failures are strings). */
export function errorMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
