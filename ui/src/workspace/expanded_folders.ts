// The Explorer's expanded folders as the saved layout keeps them. The explorer view plugs itself in;
// the frame only reads the paths when it saves and hands them back when it restores.

interface ExpandedSource {
  get(): string[];
  set(paths: string[]): void;
}

let source: ExpandedSource | null = null;
// A restore that came before the explorer was loaded waits for it.
let pending: string[] | null = null;

export function connectExpandedFolders(next: ExpandedSource): void {
  source = next;
  if (pending) next.set(pending);
  pending = null;
}

export function expandedFolders(): string[] {
  return source ? source.get() : (pending ?? []);
}

export function restoreExpandedFolders(paths: string[]): void {
  if (source) source.set(paths);
  else pending = paths;
}
