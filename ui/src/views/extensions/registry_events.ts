// "The installed editor extensions changed": said after every install or update from the registry
// sections, so that lists of installed extensions read them again.

type Listener = () => void;
const listeners = new Set<Listener>();

export function onExtensionsChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function extensionsChanged(): void {
  for (const listener of [...listeners]) listener();
}
