export interface LogoMarkProps {
  size?: number;
  className?: string;
}

/** The product's mark: a diamond standing on its tip with a dot at its centre. */
export function LogoMark({ size = 20, className }: LogoMarkProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" fill="none" aria-hidden="true" class={className}>
      <path d="M16 4 28 16 16 28 4 16Z" fill="none" stroke="#E0A23C" stroke-width="2.4" stroke-linejoin="round" />
      <circle cx="16" cy="16" r="3" fill="#C2603B" />
    </svg>
  );
}
