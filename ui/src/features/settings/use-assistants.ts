import { useEffect, useRef, useState } from 'preact/hooks';
import { errorMessage } from '../../lib/error-message';
import { addToAssistant, listAssistants, removeFromAssistant, type AssistantStatus } from '../../lib/native';
import { useRequest } from '../../lib/use-request';
import { failureLine, registeredLine, type OutcomeLine } from './action-outcome';
import { actionFor, presenceAfter, silentFailureText } from './assistant-rows';

export type AssistantList =
  | { status: 'loading' }
  | { status: 'failed'; error: string }
  | { status: 'loaded'; rows: AssistantStatus[] };

export interface Assistants {
  list: AssistantList;
  /** Each row's last result in this visit, by assistant id. */
  results: Record<string, OutcomeLine>;
  /** Ids whose add or remove is still running. */
  busy: ReadonlySet<string>;
  /** Adds to or removes from the assistant, as its presence says; a second press while it runs is ignored. */
  toggle: (id: string) => void;
}

/**
 * The other assistants on this computer. The list is read when the page opens
 * and again after every add or remove; only the latest reading counts, while
 * every action's answer counts until the page is left.
 */
export function useAssistants(): Assistants {
  const [list, setList] = useState<AssistantList>({ status: 'loading' });
  const [results, setResults] = useState<Record<string, OutcomeLine>>({});
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const readList = useRequest('latest');
  const runAction = useRequest('every');
  // Presses read the current rows and running actions, not those of their render.
  const current = useRef({ list, busy });
  current.current = { list, busy };

  const refresh = (keepRowsOnFailure: boolean) =>
    readList(listAssistants, {
      onValue: (rows) => setList({ status: 'loaded', rows }),
      onFailure: (failure) => {
        // After an action the rows already show its outcome; a failed re-read keeps them.
        if (!keepRowsOnFailure) setList({ status: 'failed', error: errorMessage(failure) });
      },
    });

  useEffect(() => refresh(false), []);

  const setRow = (id: string, update: (row: AssistantStatus) => AssistantStatus) =>
    setList((now) =>
      now.status === 'loaded' ? { ...now, rows: now.rows.map((row) => (row.id === id ? update(row) : row)) } : now,
    );
  const setBusyFor = (id: string, running: boolean) =>
    setBusy((now) => {
      const next = new Set(now);
      if (running) next.add(id);
      else next.delete(id);
      return next;
    });

  const toggle = (id: string) => {
    const { list: shown, busy: running } = current.current;
    const row = shown.status === 'loaded' ? shown.rows.find((candidate) => candidate.id === id) : undefined;
    const action = row ? actionFor(row.presence) : null;
    if (!row || !action || running.has(id)) return;
    current.current = { list: shown, busy: new Set(running).add(id) };
    setBusyFor(id, true);
    const done = (line: OutcomeLine) => {
      setResults((now) => ({ ...now, [id]: line }));
      setBusyFor(id, false);
      refresh(true);
    };
    runAction(() => (action === 'add' ? addToAssistant(id) : removeFromAssistant(id)), {
      onValue: (text) => {
        setRow(id, (shownRow) => ({ ...shownRow, presence: presenceAfter(action), problem: null }));
        done(registeredLine(text));
      },
      onFailure: (failure) => {
        const line = failureLine('assistant', failure);
        done(line.text === '' ? { ...line, text: silentFailureText(action, row.name) } : line);
      },
    });
  };

  return { list, results, busy, toggle };
}
