import { useEffect, useState } from 'preact/hooks';
import { checkForUpdate, type UpdateHandle } from '../../lib/native';

/**
 * The update the host offers, asked for once when the banner mounts. A
 * failed check counts as no update; nothing is reported. The banner lives as
 * long as the page, so the one answer always counts.
 */
export function useUpdateOffer(): UpdateHandle | null {
  const [update, setUpdate] = useState<UpdateHandle | null>(null);
  useEffect(() => {
    checkForUpdate().then(setUpdate, () => setUpdate(null));
  }, []);
  return update;
}
