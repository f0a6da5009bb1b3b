/** The fields of a catalogue entry or record that say how healthy an API is. */
export interface Health {
  uptime?: number | null;
  uptimeStatus?: string;
}

/**
 * The uptime figure as sent (no rounding), or null when there is none to show;
 * `down` is true when the gateway calls the API down, whatever the number.
 */
export function uptimeFigure(api: Health): { figure: string; down: boolean } | null {
  if (api.uptime === undefined || api.uptime === null) return null;
  return { figure: String(api.uptime), down: api.uptimeStatus === 'down' };
}
