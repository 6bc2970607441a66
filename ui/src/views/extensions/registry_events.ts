// "The installed editor extensions changed": said after every install or update from the registry
// sections, and when the back end says "extensions-changed" (an install or removal asked for from
// outside the page), so that lists of installed extensions read them again and the extension host
// loads what was added.
import { bridgePresent, listen } from "../../bridge";

type Listener = () => void;
const listeners = new Set<Listener>();

export function onExtensionsChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function extensionsChanged(): void {
  for (const listener of [...listeners]) listener();
}

// The back end's word comes right after the page's own install too: one read for both.
let pending: ReturnType<typeof setTimeout> | null = null;
if (typeof window !== "undefined" && bridgePresent()) {
  void listen("extensions-changed", () => {
    if (pending) clearTimeout(pending);
    pending = setTimeout(() => {
      pending = null;
      extensionsChanged();
    }, 100);
  }).catch(() => {});
}
