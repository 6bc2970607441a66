// The edits a document received since the last frame, sent to a language server as one
// "textDocument/didChange": typing no longer costs a message to the back end per keystroke, and
// what is sent goes out after the keystroke has been drawn. The changes keep their order (a server
// applies the list in sequence, each against the text the one before left), the version is the
// newest, and a server that takes whole texts gets the text as it stands when the batch goes.
// Whoever sends anything else about the documents on the same connection flushes first, so a
// request, a save or a close never overtakes an edit.
import type { LspRange } from "./convert";

export interface IncrementalChange {
  range: LspRange;
  rangeLength: number;
  text: string;
}

export type ContentChange = IncrementalChange | { text: string };

// 1: whole texts; 2: incremental changes (the server's document-sync kind; 0 never gets a batch).
export type BatchedSyncKind = 1 | 2;

interface Waiting {
  version: number;
  changes: IncrementalChange[];
  fullText: () => string;
}

export class ChangeBatch {
  // In the order the documents were first changed since the last flush.
  private waiting = new Map<string, Waiting>();
  private scheduled = false;
  private flushing = false;

  constructor(
    private readonly kind: BatchedSyncKind,
    private readonly send: (path: string, version: number, contentChanges: ContentChange[]) => void,
    private readonly schedule: (step: () => void) => void,
  ) {}

  add(path: string, version: number, changes: IncrementalChange[], fullText: () => string): void {
    const found = this.waiting.get(path);
    if (found) {
      found.version = version;
      found.fullText = fullText;
      if (this.kind === 2) found.changes.push(...changes);
    } else {
      this.waiting.set(path, { version, changes: this.kind === 2 ? [...changes] : [], fullText });
    }
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  get pending(): boolean {
    return this.waiting.size > 0;
  }

  // Sends everything that waits, now, one document after another (a send that asks for a flush
  // itself finds the flush under way and leaves the order to it).
  flush(): void {
    if (this.flushing) return;
    this.flushing = true;
    try {
      while (this.waiting.size > 0) {
        const [path, doc] = this.waiting.entries().next().value as [string, Waiting];
        this.waiting.delete(path);
        this.send(path, doc.version, this.kind === 2 ? doc.changes : [{ text: doc.fullText() }]);
      }
    } finally {
      this.flushing = false;
    }
  }

  // The connection is gone: what waits has nowhere to go.
  clear(): void {
    this.waiting.clear();
  }
}
