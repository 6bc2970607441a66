// One subscription to the watcher's "fs-changed" event, shared by the file tree and the documents.
import { bridgePresent, listen } from "../../bridge";

export interface FsChange {
  paths: string[];
  overflow: boolean;
}

type Handler = (change: FsChange) => void;

const handlers = new Set<Handler>();
let subscribed = false;

function subscribe(): void {
  if (subscribed || !bridgePresent()) return;
  subscribed = true;
  void listen<{ paths?: string[]; overflow?: boolean }>("fs-changed", (payload) => {
    const change = { paths: payload?.paths ?? [], overflow: !!payload?.overflow };
    for (const handler of handlers) {
      try {
        handler(change);
      } catch (error) {
        console.error(error);
      }
    }
  }).catch(() => {
    subscribed = false;
  });
}

export function onFsChanged(handler: Handler): () => void {
  handlers.add(handler);
  subscribe();
  return () => handlers.delete(handler);
}

// Lets changes the page makes itself refresh at once instead of waiting for the watcher.
export function announceFsChange(paths: string[]): void {
  const change = { paths, overflow: false };
  for (const handler of handlers) handler(change);
}
