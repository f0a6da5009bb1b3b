export interface ProductNameProps {
  className?: string;
}

/** "KorvexLine" as two runs, the second in the accent colour. */
export function ProductName({ className }: ProductNameProps) {
  return (
    <span class={className}>
      Korvex<span class="text-primary">Line</span>
    </span>
  );
}
