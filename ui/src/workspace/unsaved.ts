// What the frame asks before a folder switch or closing the window: the documents with unsaved
// changes, from whichever module keeps documents (it installs itself here).

export interface UnsavedDocuments {
  // File names (or paths) of the documents with unsaved changes.
  list(): string[];
  // Saves them all; answers false when any save failed (the switch or close then stops).
  saveAll(): Promise<boolean>;
  // Drops the unsaved changes.
  discardAll(): void;
}

let provider: UnsavedDocuments | null = null;

export function installUnsavedDocuments(next: UnsavedDocuments | null): void {
  provider = next;
}

export function unsavedDocuments(): UnsavedDocuments | null {
  return provider;
}
