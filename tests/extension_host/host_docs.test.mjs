// The extension host's documents, driven as the interface drives them: a fixture extension
// (tests/fixtures/extensions/docs-probe) reads open documents, sees their changes in order with their
// versions, sets diagnostics and applies workspace edits.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { HostPeer } from "./host_peer.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/docs-probe");
let host;
let scratch;

const uriA = "file:///work/project/a.txt";
const uriB = "file:///work/project/b.txt";

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "zolt-host-docs-"));
  host = await HostPeer.start();
  const manifest = JSON.parse(readFileSync(join(fixture, "package.json"), "utf8"));
  await host.call("init", [{ dataDir: scratch, workspace: { folders: [], trusted: true }, extensions: [{ id: "zolt-test.docs-probe", dir: fixture, manifest }] }]);
  await host.call("activate", ["onCommand:docsProbe.events"]);
  assert.deepEqual(await host.call("commands.execute", ["docsProbe.events"]), [["activated"]]);
});

after(() => {
  host?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const execute = (id, ...args) => host.call("commands.execute", [id, ...args]);
const at = (line, character) => ({ line, character });
const range = (sl, sc, el, ec) => ({ start: at(sl, sc), end: at(el, ec) });

test("documents the interface opens are seen with their text, and changes arrive in order with versions", async () => {
  host.notify("docs.open", [{ uri: uriA, languageId: "plaintext", version: 1, text: "alpha\nbeta\r\ngamma", isDirty: false }]);
  const [doc] = await execute("docsProbe.documents");
  assert.deepEqual(doc, { uri: uriA, languageId: "plaintext", version: 1, isDirty: false, lineCount: 3, text: "alpha\nbeta\r\ngamma" });

  // Two changes in one message, each against the text the one before left.
  host.notify("docs.change", [uriA, 2, [{ range: range(0, 0, 0, 5), text: "ALPHA" }, { range: range(1, 4, 2, 0), text: "" }], true]);
  host.notify("docs.change", [uriA, 3, [{ range: range(0, 5, 0, 5), text: "!" }], true]);
  const [after] = await execute("docsProbe.documents");
  assert.equal(after.text, "ALPHA!\nbetagamma");
  assert.equal(after.version, 3);
  assert.equal(after.isDirty, true);
  assert.equal(after.lineCount, 2);

  host.notify("docs.saved", [uriA]);
  host.notify("docs.close", [uriA]);
  assert.deepEqual(await execute("docsProbe.events"), [
    ["open", uriA, 1],
    ["change", uriA, 2, [[0, 5, "ALPHA"], [10, 2, ""]]],
    ["change", uriA, 3, [[5, 0, "!"]]],
    ["save", uriA],
    ["close", uriA],
  ]);
  assert.deepEqual(await execute("docsProbe.documents"), []);
});

test("opening a file that no editor shows asks the interface for it", async () => {
  const asked = host.next((m) => m.m === "workspace.openDocument");
  // The peer answers every host request with null: an unreadable file is an error for the extension.
  await assert.rejects(execute("docsProbe.open", uriB), /cannot open/);
  assert.deepEqual((await asked).a, [uriB]);
});

test("a diagnostic collection sends its markers per file and clears them", async () => {
  host.notify("docs.open", [{ uri: uriB, languageId: "plaintext", version: 4, text: "one\n  TODO two\n", isDirty: false }]);
  host.messages.length = 0;
  assert.equal(await execute("docsProbe.flagTodos"), 1);
  const change = await host.next((m) => m.m === "diagnostics.change");
  const [owner, name, entries] = change.a;
  assert.equal(name, "docs-probe");
  assert.match(owner, /^docs-probe#\d+$/);
  assert.deepEqual(entries, [
    [uriB, [{ range: range(1, 2, 1, 6), message: "A TODO is left here", severity: 1, source: "docs-probe", code: "todo" }]],
  ]);
  assert.deepEqual(await execute("docsProbe.diagnostics"), [[uriB, ["A TODO is left here"]]]);

  // The line is fixed; flagging again sends an empty list for the file.
  host.notify("docs.change", [uriB, 5, [{ range: range(1, 2, 1, 6), text: "DONE" }], true]);
  host.messages.length = 0;
  assert.equal(await execute("docsProbe.flagTodos"), 0);
  assert.deepEqual((await host.next((m) => m.m === "diagnostics.change")).a[2], [[uriB, []]]);
  assert.deepEqual(await execute("docsProbe.diagnostics"), []);
});

test("a workspace edit goes to the interface in order, and its answer is the extension's", async () => {
  host.messages.length = 0;
  const applied = execute("docsProbe.stamp", uriA, uriB);
  const request = await host.next((m) => m.m === "workspace.applyEdit");
  assert.deepEqual(request.a, [
    {
      operations: [
        { kind: "text", uri: uriA, edits: [{ range: range(0, 0, 0, 0), newText: "STAMPED " }, { range: range(0, 0, 0, 0), newText: ">> " }] },
        { kind: "text", uri: uriB, edits: [{ range: range(0, 0, 0, 0), newText: "STAMPED " }, { range: range(0, 0, 0, 0), newText: ">> " }] },
      ],
    },
  ]);
  // The peer answered null: not applied.
  assert.equal(await applied, false);
});

test("editors the interface shows are the extension's active and visible editors", async () => {
  host.notify("docs.open", [{ uri: uriA, languageId: "plaintext", version: 1, text: "first\nsecond", isDirty: false }]);
  const editor = { id: "e1", uri: uriA, selections: [{ anchor: at(1, 3), active: at(0, 2) }], visibleRanges: [range(0, 0, 1, 6)], options: { tabSize: 4, insertSpaces: true }, viewColumn: 1 };
  host.notify("editors.update", [[editor], "e1"]);
  assert.deepEqual(await execute("docsProbe.activeEditor"), { uri: uriA, selection: [0, 2, 1, 3], reversed: true, visible: 1 });

  host.notify("editors.selection", ["e1", [{ anchor: at(1, 0), active: at(1, 0) }], 1]);
  assert.deepEqual((await execute("docsProbe.activeEditor")).selection, [1, 0, 1, 0]);

  host.messages.length = 0;
  const edited = execute("docsProbe.markCursor");
  const created = await host.next((m) => m.m === "window.decorationType.create");
  assert.deepEqual(created.a[1], { backgroundColor: "rgba(255,0,0,0.3)", after: { contentText: " <- marked" } });
  const decorated = await host.next((m) => m.m === "window.editors.setDecorations");
  assert.deepEqual(decorated.a, ["e1", created.a[0], [{ range: range(0, 0, 0, 1) }]]);
  const edit = await host.next((m) => m.m === "window.editors.edit");
  assert.deepEqual(edit.a, ["e1", { version: 1, edits: [{ range: range(1, 0, 1, 0), newText: "[mark]" }], eol: null, undoStopBefore: true, undoStopAfter: true }]);
  assert.equal(await edited, false);

  // The editor closes: no active editor any more; an edit through the closed editor fails.
  host.notify("editors.update", [[], null]);
  assert.equal(await execute("docsProbe.activeEditor"), null);
  await assert.rejects(execute("docsProbe.editLast"), /this editor is closed/);
  const events = await execute("docsProbe.events");
  assert.deepEqual(
    events.filter((e) => e[0] === "active" || e[0] === "selection"),
    [["active", uriA], ["selection", [[1, 0, 1, 0]]], ["active", null]],
  );
});

test("an editor that goes on to show another file is, for extensions, a new editor and a new tab", async () => {
  host.notify("docs.open", [{ uri: uriA, languageId: "plaintext", version: 1, text: "first\n", isDirty: false }]);
  host.notify("docs.open", [{ uri: uriB, languageId: "plaintext", version: 1, text: "second\n", isDirty: false }]);
  const shows = (uri) => ({ id: "e1", uri, selections: [{ anchor: at(0, 0), active: at(0, 0) }], visibleRanges: [], options: {}, viewColumn: 1 });
  host.notify("editors.update", [[shows(uriA)], "e1"]);
  await execute("docsProbe.markCursor");
  await execute("docsProbe.events");
  await execute("docsProbe.tabEvents");

  // The same editor of the interface (a preview tab) now shows b.txt.
  host.notify("editors.update", [[shows(uriB)], "e1"]);
  assert.equal((await execute("docsProbe.activeEditor")).uri, uriB);
  assert.deepEqual((await execute("docsProbe.events")).filter((e) => e[0] === "active"), [["active", uriB]]);
  assert.deepEqual(await execute("docsProbe.tabEvents"), [{ opened: [uriB], closed: [uriA] }]);
  // The editor of a.txt keeps its document and is closed.
  assert.equal(await execute("docsProbe.lastEditorDocument"), uriA);
  await assert.rejects(execute("docsProbe.editLast"), /this editor is closed/);

  // The same file again changes nothing.
  host.notify("editors.update", [[shows(uriB)], "e1"]);
  assert.deepEqual((await execute("docsProbe.events")).filter((e) => e[0] === "active"), []);
  assert.deepEqual(await execute("docsProbe.tabEvents"), []);
  host.notify("editors.update", [[], null]);
  host.notify("docs.close", [uriA]);
  host.notify("docs.close", [uriB]);
});

test("a document's offsets, positions, lines and words", async () => {
  host.notify("docs.open", [{ uri: "file:///work/project/c.txt", languageId: "plaintext", version: 1, text: "let x = 1.5;\r\n  foo_bar(baz)\n\nend", isDirty: false }]);
  assert.deepEqual(await execute("docsProbe.measure", "file:///work/project/c.txt"), {
    lineCount: 4,
    eol: 2,
    offsets: [0, 14, 29, 30, 33],
    positions: [[0, 0], [0, 12], [0, 12], [1, 0], [3, 3], [3, 3]],
    line1: { text: "  foo_bar(baz)", first: 2, empty: false, breakEnd: [2, 0] },
    line2Empty: true,
    words: ["1.5", "foo_bar", "baz", null],
    validated: [[3, 3], [0, 12], [0, 0]],
    slice: "1.5;\r\n  foo",
  });
});

test("a closed file opens through the interface, once", async () => {
  let asked = 0;
  host.replies.set("workspace.openDocument", (uri) => {
    asked++;
    return { uri, languageId: "markdown", version: 1, text: "# read from disk\n", isDirty: false, eol: "lf" };
  });
  try {
    const uri = "file:///work/project/README%20one.md";
    const opened = await execute("docsProbe.open", uri);
    assert.deepEqual(opened, { uri, languageId: "markdown", version: 1, isDirty: false, lineCount: 2, text: "# read from disk\n" });
    await execute("docsProbe.open", uri);
    assert.equal(asked, 1);
    // The interface shows the file later with its own text: the document follows it.
    host.notify("docs.open", [{ uri, languageId: "markdown", version: 3, text: "# edited\n", isDirty: true }]);
    const docs = await execute("docsProbe.documents");
    assert.deepEqual(docs.find((d) => d.uri === uri), { uri, languageId: "markdown", version: 3, isDirty: true, lineCount: 2, text: "# edited\n" });
  } finally {
    host.replies.delete("workspace.openDocument");
  }
});

test("a content provider's documents open, are served to the interface and follow its changes", async () => {
  host.messages.length = 0;
  const uri = "probe://docs/one";
  const opened = await execute("docsProbe.open", uri);
  assert.equal(opened.text, "virtual /one #1");
  assert.deepEqual((await host.next((m) => m.m === "workspace.openVirtualDocument")).a, [uri, "virtual /one #1", "plaintext"]);
  assert.equal(await host.call("content.provide", ["probe://docs/two"]), "virtual /two #1");
  await assert.rejects(host.call("content.provide", ["nothing://x"]), /no content provider/);

  await execute("docsProbe.bumpVirtual", uri);
  assert.deepEqual((await host.next((m) => m.m === "workspace.updateVirtualDocument")).a, [uri, "virtual /one #2"]);
  const doc = (await execute("docsProbe.documents")).find((d) => d.uri === uri);
  assert.equal(doc.text, "virtual /one #2");
  assert.equal(doc.version, 2);
});

test("languages: the list, a document's language and a language's configuration", async () => {
  const uri = "file:///work/project/d.txt";
  host.notify("docs.open", [{ uri, languageId: "plaintext", version: 1, text: "x", isDirty: false }]);
  host.replies.set("languages.getLanguages", () => ["plaintext", "markdown"]);
  host.replies.set("languages.setDocumentLanguage", (target, languageId) => {
    // The interface changes the model's language and says so.
    host.notify("docs.language", [target, languageId]);
    return null;
  });
  try {
    host.messages.length = 0;
    assert.deepEqual(await execute("docsProbe.languages", uri), { languages: ["plaintext", "markdown"], language: "markdown" });
    const [set, unset] = host.of("languages.setConfiguration");
    assert.deepEqual(set.a.slice(1), ["probe-lang", { comments: { lineComment: "#", blockComment: null }, brackets: [["(", ")"]], wordPattern: { source: "[a-z]+", flags: "" } }]);
    assert.deepEqual(unset.a, [set.a[0], "probe-lang", null]);
    // To extensions a new language is the document closed and opened again.
    const events = (await execute("docsProbe.events")).filter((e) => e[1] === uri);
    assert.deepEqual(events, [["open", uri, 1], ["close", uri], ["open", uri, 1]]);
  } finally {
    host.replies.delete("languages.getLanguages");
    host.replies.delete("languages.setDocumentLanguage");
  }
});

test("an editor whose document has not reached the host yet is not shown until it does", async () => {
  const uriC = uriA.replace(/[^/]+$/, "later.txt");
  const editor = { id: "e9", uri: uriC, selections: [{ anchor: at(0, 0), active: at(0, 0) }], visibleRanges: [], options: {}, viewColumn: 1 };
  host.notify("editors.update", [[editor], "e9"]);
  assert.equal(await execute("docsProbe.activeEditor"), null);
  host.notify("docs.open", [{ uri: uriC, languageId: "plaintext", version: 1, text: "later\n", isDirty: false }]);
  assert.deepEqual(await execute("docsProbe.activeEditor"), { uri: uriC, selection: [0, 0, 0, 0], reversed: false, visible: 1 });
  host.notify("editors.update", [[], null]);
  host.notify("docs.close", [uriC]);
});
