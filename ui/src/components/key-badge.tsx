export interface KeyBadgeProps {
  keyIncluded: boolean;
  /** The label for an API that needs the user's own key: short on cards, spelled out on an API's page. */
  ownKeyLabel: 'BYOK' | 'bring your own key';
  /** For a button that reads the badge as part of its description, not its name. */
  id?: string;
  describes?: boolean;
}

/** Whether the Korvex key reaches the API by itself or the API needs a key of its own. */
export function KeyBadge({ keyIncluded, ownKeyLabel, id, describes = false }: KeyBadgeProps) {
  const hidden = describes ? 'true' : undefined;
  return keyIncluded ? (
    <span id={id} aria-hidden={hidden} class="badge shrink-0 border-ok/30 bg-ok/5 text-ok">
      key included
    </span>
  ) : (
    <span id={id} aria-hidden={hidden} class="badge shrink-0 border-grid text-muted">
      {ownKeyLabel}
    </span>
  );
}
