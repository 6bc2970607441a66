import { describe, expect, it } from "vitest";
import { ChangeBatch, type BatchedSyncKind, type IncrementalChange } from "./change_batch";
import { LspConnection } from "./connection";

const at = (line: number, character: number) => ({ line, character });
const change = (line: number, from: number, to: number, text: string): IncrementalChange => ({
  range: { start: at(line, from), end: at(line, to) },
  rangeLength: to - from,
  text,
});

// A batch whose frames are run by hand and whose sends are recorded.
function batch(kind: BatchedSyncKind) {
  const frames: (() => void)[] = [];
  const sent: { path: string; version: number; contentChanges: unknown[] }[] = [];
  const b = new ChangeBatch(kind, (path, version, contentChanges) => sent.push({ path, version, contentChanges }), (step) => frames.push(step));
  const frame = () => frames.splice(0).forEach((step) => step());
  return { b, sent, frames, frame };
}

// Applies incremental changes to a one-line text, in order, as a server does.
function apply(text: string, changes: IncrementalChange[]): string {
  for (const c of changes) text = text.slice(0, c.range.start.character) + c.text + text.slice(c.range.end.character);
  return text;
}

describe("edits sent to a language server together", () => {
  it("merges one frame's incremental edits into one message, in order, with the newest version", () => {
    const { b, sent, frames, frame } = batch(2);
    const edits = [change(0, 0, 0, "a"), change(0, 1, 1, "b"), change(0, 0, 1, "X"), change(0, 2, 2, "c")];
    edits.forEach((e, i) => b.add("/w/a.ts", i + 2, [e], () => "unused"));
    expect(frames).toHaveLength(1);
    expect(sent).toEqual([]);
    frame();
    expect(sent).toEqual([{ path: "/w/a.ts", version: 5, contentChanges: edits }]);
    // The merged list rebuilds the same text as the edits one by one.
    expect(apply("", sent[0].contentChanges as IncrementalChange[])).toBe("Xbc");
  });

  it("keeps the edits of one event together and the events in their order", () => {
    const { b, sent, frame } = batch(2);
    // One event with two cursors, listed from the end of the line as the editor gives them.
    b.add("/w/a.ts", 2, [change(0, 4, 4, "2"), change(0, 1, 1, "1")], () => "");
    b.add("/w/a.ts", 3, [change(0, 0, 0, ">")], () => "");
    frame();
    expect(apply("abcd", sent[0].contentChanges as IncrementalChange[])).toBe(">a1bcd2");
  });

  it("sends the whole text as it stands when the batch goes, for servers that take whole texts", () => {
    const { b, sent, frame } = batch(1);
    let text = "one";
    b.add("/w/a.py", 2, [], () => text);
    text = "one two";
    b.add("/w/a.py", 3, [], () => text);
    text = "one two three";
    frame();
    expect(sent).toEqual([{ path: "/w/a.py", version: 3, contentChanges: [{ text: "one two three" }] }]);
  });

  it("keeps each document apart and loses nothing across frames", () => {
    const { b, sent, frame } = batch(2);
    b.add("/w/a.ts", 2, [change(0, 0, 0, "a")], () => "");
    b.add("/w/b.ts", 7, [change(0, 0, 0, "b")], () => "");
    b.add("/w/a.ts", 3, [change(0, 1, 1, "A")], () => "");
    frame();
    b.add("/w/b.ts", 8, [change(0, 1, 1, "B")], () => "");
    frame();
    frame();
    expect(sent.map((s) => [s.path, s.version, (s.contentChanges as IncrementalChange[]).map((c) => c.text).join("")])).toEqual([
      ["/w/a.ts", 3, "aA"],
      ["/w/b.ts", 7, "b"],
      ["/w/b.ts", 8, "B"],
    ]);
  });

  it("sends at once when flushed, and the frame after finds nothing left", () => {
    const { b, sent, frame } = batch(2);
    b.add("/w/a.ts", 2, [change(0, 0, 0, "a")], () => "");
    expect(b.pending).toBe(true);
    b.flush();
    expect(sent).toHaveLength(1);
    expect(b.pending).toBe(false);
    frame();
    expect(sent).toHaveLength(1);
  });

  it("drops what waits once the connection is gone", () => {
    const { b, sent, frame } = batch(2);
    b.add("/w/a.ts", 2, [change(0, 0, 0, "a")], () => "");
    b.clear();
    frame();
    expect(sent).toEqual([]);
  });
});

describe("edits on a connection", () => {
  // The connection with its batch as the manager wires them; sends are recorded as parsed messages.
  function wired() {
    const sent: any[] = [];
    const frames: (() => void)[] = [];
    let changes: ChangeBatch | null = null;
    const connection = new LspConnection({
      send: async (text) => {
        sent.push(JSON.parse(text));
      },
      beforeSend: () => changes?.flush(),
    });
    connection.markStarted();
    changes = new ChangeBatch(
      2,
      (path, version, contentChanges) => connection.notify("textDocument/didChange", { textDocument: { uri: `file://${path}`, version }, contentChanges }),
      (step) => frames.push(step),
    );
    return { connection, changes, sent, frames };
  }
  const settle = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };

  it.each([
    ["a save", (c: LspConnection) => c.notify("textDocument/didSave", { textDocument: { uri: "file:///w/a.ts" } }), "textDocument/didSave"],
    ["a close", (c: LspConnection) => c.notify("textDocument/didClose", { textDocument: { uri: "file:///w/a.ts" } }), "textDocument/didClose"],
    ["a request", (c: LspConnection) => void c.request("textDocument/completion", {}).catch(() => {}), "textDocument/completion"],
  ])("sends waiting edits before %s", async (_name, next, method) => {
    const { connection, changes, sent, frames } = wired();
    changes.add("/w/a.ts", 2, [change(0, 0, 0, "a")], () => "");
    changes.add("/w/a.ts", 3, [change(0, 1, 1, "b")], () => "");
    next(connection);
    await settle();
    expect(sent.map((m) => m.method)).toEqual(["textDocument/didChange", method]);
    expect(sent[0].params.textDocument.version).toBe(3);
    expect(sent[0].params.contentChanges.map((c: IncrementalChange) => c.text)).toEqual(["a", "b"]);
    // The frame that was asked for finds nothing more to send.
    frames.splice(0).forEach((step) => step());
    await settle();
    expect(sent).toHaveLength(2);
  });
});
