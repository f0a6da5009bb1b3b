// Whole class strings, matched on the method exactly as sent (case counts).
const METHOD_COLOURS: Readonly<Record<string, string>> = {
  GET: 'text-ok',
  POST: 'text-primary',
  PUT: 'text-primary',
  PATCH: 'text-primary',
  DELETE: 'text-danger',
};

export function methodColour(method: string): string {
  return Object.hasOwn(METHOD_COLOURS, method) ? METHOD_COLOURS[method]! : 'text-muted';
}
