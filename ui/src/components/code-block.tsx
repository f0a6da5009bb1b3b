// Whole class strings per use: a response pane is shorter than a snippet pane.
const HEIGHT = {
  response: 'max-h-80',
  snippet: 'max-h-96 leading-relaxed',
} as const;

export interface CodeBlockProps {
  text: string;
  kind: keyof typeof HEIGHT;
  label: string;
}

/**
 * Preformatted code or an answer body, scrolling both ways when larger. It
 * takes focus so a keyboard user can scroll it too.
 */
export function CodeBlock({ text, kind, label }: CodeBlockProps) {
  return (
    <pre
      tabIndex={0}
      aria-label={label}
      class={`overflow-auto rounded-lg border border-grid bg-bg p-3 font-mono text-[12px] text-fg/90 ${HEIGHT[kind]}`}
    >
      {text}
    </pre>
  );
}
