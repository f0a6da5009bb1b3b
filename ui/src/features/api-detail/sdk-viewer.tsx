import { useEffect, useRef, useState } from 'preact/hooks';
import { Chip } from '../../components/chip';
import { CodeBlock } from '../../components/code-block';
import { OfflineLine } from '../../components/offline-line';
import { sdk } from '../../lib/gateway';
import { keepJson, readChecked } from '../../lib/kept-records';
import { useKeptLoad, type KeptSource } from '../../lib/use-kept-load';
import { snippetText } from './snippet-text';

export const SDK_LANGUAGES = ['typescript', 'python', 'rust', 'go'] as const;
type Language = (typeof SDK_LANGUAGES)[number];

const COPIED_FOR_MS = 1200;

export interface SdkViewerProps {
  slug: string;
}

/**
 * A snippet from the gateway, and as it was kept the last time it was loaded.
 * The snippet is kept as its text, which reads back through the same
 * reduction as a payload (a string is itself).
 */
const snippetSource = (slug: string, language: Language): KeptSource<string> => {
  const id = `${slug}\n${language}`;
  return {
    // A payload that cannot be reduced fails like a request.
    fresh: () => sdk(slug, language).then(snippetText),
    kept: () => readChecked('sdk', id, snippetText),
    keep: (text) => keepJson('sdk', id, text),
  };
};

/**
 * Ready-made client code for the API in one of four languages, with a copy
 * button. A snippet kept from an earlier visit shows at once and is replaced
 * by the gateway's, or stays, marked offline, when the gateway fails.
 */
export function SdkViewer({ slug }: SdkViewerProps) {
  const [language, setLanguage] = useState<Language>('typescript');
  const [copied, setCopied] = useState(false);
  // Each choice of language loads anew; a late answer for an earlier one never
  // replaces the current one.
  const [load, retry] = useKeptLoad(() => snippetSource(slug, language), [slug, language]);
  const text = load.status === 'shown' ? load.value : load.status === 'failed' ? `// ${load.error}` : '';

  // Each press starts its own timer, and whichever runs out first shows "Copy" again.
  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((timer) => clearTimeout(timer)), []);
  const copy = () => {
    // Not awaited: a refused write is not reported.
    void navigator.clipboard?.writeText(text).catch(() => {});
    setCopied(true);
    timers.current.push(window.setTimeout(() => setCopied(false), COPIED_FOR_MS));
  };

  return (
    <div class="card p-4">
      <div class="mb-3 flex items-center justify-between">
        <div role="group" aria-label="Language" class="flex gap-1">
          {SDK_LANGUAGES.map((word) => (
            <Chip key={word} selected={language === word} onPress={() => setLanguage(word)}>
              {word}
            </Chip>
          ))}
        </div>
        <button type="button" class="btn-ghost text-xs" onClick={copy}>
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      {load.status === 'shown' && load.offline && load.savedAt !== null && (
        <div class="mb-3">
          <OfflineLine savedAt={load.savedAt} retrying={load.retrying} onRetry={retry} />
        </div>
      )}
      <CodeBlock kind="snippet" label="Client code" text={text === '' ? 'Loading SDK…' : text} />
    </div>
  );
}
