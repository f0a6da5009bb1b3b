import { useEffect, useRef, useState } from 'preact/hooks';
import { websiteUrl } from '../../lib/config';
import { addToClaude, deleteKey, openUrl, setKey } from '../../lib/native';
import { useRequest } from '../../lib/use-request';
import { failureLine, keyToRegister, registeredLine, type OutcomeLine } from './action-outcome';

const SAVED_FOR_MS = 1400;

export interface Settings {
  /** What the key input shows. */
  typed: string;
  setTyped: (text: string) => void;
  /** True for 1400 ms after each successful save. */
  saved: boolean;
  /** The key card's error line; null while hidden. */
  keyError: OutcomeLine | null;
  /** The assistant card's last result; null until the first attempt ends. */
  assistant: OutcomeLine | null;
  save: () => void;
  clear: () => void;
  register: () => void;
  openDashboard: () => void;
}

/**
 * The settings page's state and actions. Answers that arrive after the page
 * was left are dropped, except that the shell's key always follows the store.
 */
export function useSettings(apiKey: string, onKeyChange: (key: string) => void): Settings {
  // Taken once: the input does not follow later changes of the shell's key.
  const [typed, setTyped] = useState(apiKey);
  const [saved, setSaved] = useState(false);
  const [keyError, setKeyError] = useState<OutcomeLine | null>(null);
  const [assistant, setAssistant] = useState<OutcomeLine | null>(null);
  const request = useRequest('every');

  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((timer) => clearTimeout(timer)), []);

  const save = () => {
    setKeyError(null);
    const key = typed.trim();
    const stored = setKey(key);
    stored.then(() => onKeyChange(key), () => {});
    request(() => stored, {
      onValue: () => {
        setSaved(true);
        // Each save has its own timer; a later save does not postpone an earlier one.
        timers.current.push(window.setTimeout(() => setSaved(false), SAVED_FOR_MS));
      },
      onFailure: (failure) => setKeyError(failureLine('save', failure)),
    });
  };

  const clear = () => {
    setKeyError(null);
    const cleared = deleteKey();
    cleared.then(() => onKeyChange(''), () => {});
    request(() => cleared, {
      onValue: () => setTyped(''),
      onFailure: (failure) => setKeyError(failureLine('clear', failure)),
    });
  };

  const register = () => {
    // The last result stays on show until this attempt ends.
    request(() => addToClaude(keyToRegister(typed, apiKey)), {
      onValue: (confirmation) => setAssistant(registeredLine(confirmation)),
      onFailure: (failure) => setAssistant(failureLine('register', failure)),
    });
  };

  const openDashboard = () => {
    openUrl(`${websiteUrl}/dashboard`).catch(() => {});
  };

  return { typed, setTyped, saved, keyError, assistant, save, clear, register, openDashboard };
}
