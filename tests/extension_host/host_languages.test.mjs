// Language providers of extensions, driven as the interface drives them: registrations with their
// selectors and metadata, the provide and resolve calls and the JSON they answer, cached objects
// and their release, cancellation, and a provider that throws. The fixture extension is
// tests/fixtures/extensions/languages.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";
import { HostPeer } from "./host_peer.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/languages");
let host;
let scratch;
let ini;
let slow;
const handles = {};
// The plain providers of every other kind, for documents of the language "zoltmore".
const more = {};
let moreDoc;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "zolt-host-languages-"));
  writeFileSync(join(scratch, "sample.ini"), "[main]\nname = zolt name\nkey = value\nfixed = 1\n");
  writeFileSync(join(scratch, "slow.zs"), "call(\n");
  writeFileSync(join(scratch, "more.zm"), "#ff0000 a\nbb\ncc ccc\n");
  ini = pathToFileURL(join(scratch, "sample.ini")).href;
  moreDoc = pathToFileURL(join(scratch, "more.zm")).href;
  slow = pathToFileURL(join(scratch, "slow.zs")).href;
  host = await HostPeer.start();
  const manifest = JSON.parse(readFileSync(join(fixture, "package.json"), "utf8"));
  await host.call("init", [{ dataDir: scratch, workspace: { folders: [], trusted: true }, extensions: [{ id: "zolt-test.languages", dir: fixture, manifest }] }]);
  await host.call("activate", ["onLanguage:ini"]);
  for (const message of host.of("languages.register")) {
    if (message.a[2][0]?.language === "zoltmore") more[message.a[1]] = message.a[0];
    else handles[message.a[1]] = message.a[0];
  }
});

after(() => {
  host?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const registration = (kind) => host.of("languages.register").find((m) => m.a[1] === kind);
const at = (line, character) => ({ line, character });
const range = (sl, sc, el, ec) => ({ start: at(sl, sc), end: at(el, ec) });

test("each provider registers with its selector and what the editor needs beforehand", () => {
  const completion = registration("completion");
  assert.deepEqual(completion.a[2], [{ language: "ini" }, { scheme: "file", pattern: "**/*.zlang" }]);
  assert.deepEqual(completion.a[3], { extensionId: "zolt-test.languages", triggerCharacters: ["."], resolve: true });
  assert.deepEqual(registration("semanticTokens").a[3].legend, { tokenTypes: ["keyword", "variable"], tokenModifiers: ["readonly"] });
  assert.deepEqual(registration("codeActions").a[3].providedCodeActionKinds, ["quickfix", "refactor.rewrite"]);
  assert.equal(registration("rename").a[3].prepare, true);
  const slowHelp = host.of("languages.register").find((m) => m.a[0] === handles.signatureHelp);
  assert.deepEqual(slowHelp.a[2], [{ language: "zoltslow" }]);
  assert.deepEqual(slowHelp.a[3].triggerCharacters, ["("]);
  const moreHelp = host.of("languages.register").find((m) => m.a[0] === more.signatureHelp);
  assert.deepEqual([moreHelp.a[3].triggerCharacters, moreHelp.a[3].retriggerCharacters], [["("], [","]]);
  const onType = host.of("languages.register").find((m) => m.a[0] === more.onTypeFormatting);
  assert.deepEqual([onType.a[3].firstTriggerCharacter, onType.a[3].moreTriggerCharacters], [";", ["}"]]);
  // Every handle is distinct.
  const all = host.of("languages.register").map((m) => m.a[0]);
  assert.equal(new Set(all).size, all.length);
});

test("completion answers protocol-shaped items, resolves them and runs their commands by reference", async () => {
  const result = await host.call("provide.completion", [handles.completion, ini, at(1, 2), { triggerKind: 1, triggerCharacter: "." }]);
  assert.equal(result.isIncomplete, true);
  assert.equal(typeof result.cacheId, "number");
  const [greeting, farewell, trigger] = result.items;
  assert.deepEqual(greeting, { label: "zoltGreeting", id: 0, kind: 3, detail: "says hello", insertTextFormat: 2, insertText: "zoltGreeting(${1:name})" });
  assert.equal(farewell.kind, 14);
  assert.deepEqual(farewell.labelDetails, { description: "bye" });
  assert.deepEqual(farewell.textEdit, { newText: "zoltFarewell", range: range(1, 0, 1, 2) });
  assert.deepEqual(farewell.documentation, { kind: "markdown", value: "*waves*" });
  assert.equal(farewell.command.id, "languages.refreshLenses");
  // The context the editor gave reaches the provider.
  assert.equal(trigger.label, "trigger:1:.");

  const resolved = await host.call("resolve.completion", [handles.completion, result.cacheId, 0]);
  assert.deepEqual(resolved.documentation, { kind: "markdown", value: "resolved docs for zoltGreeting" });

  await host.call("commands.executeRef", [farewell.command.ref]);
  await host.next((m) => m.m === "window.output.append" && /lenses refreshed/.test(m.a[1]));
  // The code lens provider announced its change.
  await host.next((m) => m.m === "languages.emitChange" && m.a[0] === handles.codeLens);

  // Once released, neither the items nor their commands are held.
  host.notify("cache.release", [result.cacheId]);
  assert.equal(await host.call("resolve.completion", [handles.completion, result.cacheId, 0]), null);
  await assert.rejects(host.call("commands.executeRef", [farewell.command.ref]), /no longer available/);
});

test("hover and locations answer ranges in protocol shape", async () => {
  const hover = await host.call("provide.hover", [handles.hover, ini, at(1, 2)]);
  assert.deepEqual(hover, { contents: [{ kind: "markdown", value: "**zolt hover** for `name`" }], range: range(1, 0, 1, 4) });
  // No word, no hover.
  assert.equal(await host.call("provide.hover", [handles.hover, ini, at(1, 5)]), null);

  assert.deepEqual(await host.call("provide.locations", [handles.definition, ini, at(2, 1)]), [{ uri: ini, range: range(0, 0, 0, 4) }]);
  assert.deepEqual(await host.call("provide.locations", [handles.declaration, ini, at(2, 1)]), [
    { targetUri: ini, targetRange: range(1, 0, 1, 9), targetSelectionRange: range(1, 0, 1, 9), originSelectionRange: range(2, 1, 2, 1) },
  ]);
  // A handle of another kind answers nothing rather than calling the wrong method.
  assert.equal(await host.call("provide.locations", [handles.hover, ini, at(2, 1)]), null);
  assert.equal(await host.call("provide.hover", [9999, ini, at(1, 2)]), null);
});

test("code actions carry their edits and commands; one is completed on resolve", async () => {
  const diagnostic = { range: range(1, 0, 1, 4), message: "bad name", severity: 0 };
  const result = await host.call("provide.codeActions", [handles.codeActions, ini, range(1, 0, 1, 4), { diagnostics: [diagnostic], triggerKind: 1 }]);
  const [fix, later, bare] = result.actions;
  assert.equal(fix.title, "Fix 1 problem(s)");
  assert.equal(fix.kind, "quickfix");
  assert.equal(fix.isPreferred, true);
  assert.deepEqual(fix.edit, { documentChanges: [{ textDocument: { uri: ini, version: null }, edits: [{ range: range(1, 0, 1, 4), newText: "fixed" }] }] });
  assert.equal(later.edit, undefined);
  assert.equal(bare.title, "Run a command");
  assert.equal(bare.command.id, "languages.refreshLenses");

  const resolved = await host.call("resolve.codeAction", [handles.codeActions, result.cacheId, later.id]);
  assert.deepEqual(resolved.edit.documentChanges[0], { textDocument: { uri: "file:///tmp/resolved.ini", version: null }, edits: [{ range: range(0, 0, 0, 0), newText: "resolved\n" }] });
  host.notify("cache.release", [result.cacheId]);
});

test("rename gives its location, refuses with the provider's reason, and answers edits with file operations", async () => {
  assert.deepEqual(await host.call("provide.renameLocation", [handles.rename, ini, at(1, 1)]), { range: range(1, 0, 1, 4), placeholder: "NAME" });
  await assert.rejects(host.call("provide.renameLocation", [handles.rename, ini, at(3, 1)]), /This name cannot be renamed\./);
  const edit = await host.call("provide.renameEdits", [handles.rename, ini, at(1, 1), "label"]);
  assert.deepEqual(edit.documentChanges, [
    { textDocument: { uri: ini, version: null }, edits: [{ range: range(1, 0, 1, 4), newText: "label" }, { range: range(1, 12, 1, 16), newText: "label" }] },
    { kind: "rename", oldUri: ini, newUri: `${ini}.renamed`, options: {} },
  ]);
});

test("semantic tokens come encoded relative to each other, under a result id", async () => {
  const tokens = await host.call("provide.semanticTokens", [handles.semanticTokens, ini]);
  // Pushed out of order: sorted, then each line and start relative to the token before.
  assert.deepEqual(tokens.data, [0, 1, 4, 0, 0, 2, 4, 3, 1, 1]);
  assert.match(tokens.resultId, /^t\d+$/);
  host.notify("release.semanticTokens", [handles.semanticTokens, tokens.resultId]);
});

test("a cancelled call reaches the provider's token", async () => {
  const id = host.nextId++;
  host.send({ t: "q", id, m: "provide.signatureHelp", a: [handles.signatureHelp, slow, at(0, 5), { triggerKind: 2, triggerCharacter: "(" }] });
  host.send({ t: "c", id });
  await host.next((m) => m.m === "window.output.append" && /signature help cancelled/.test(m.a[1]));
});

test("a provider that throws answers the error; a disposed provider unregisters and answers nothing", async () => {
  await assert.rejects(host.call("provide.documentSymbols", [handles.documentSymbol, ini]), /symbols broke/);
  await host.call("commands.execute", ["languages.dropHover"]);
  const gone = await host.next((m) => m.m === "languages.unregister");
  assert.deepEqual(gone.a, [handles.hover]);
  assert.equal(await host.call("provide.hover", [handles.hover, ini, at(1, 2)]), null);
});

test("a document that cannot be read is an error, not an empty answer", async () => {
  const missing = pathToFileURL(join(scratch, "missing.ini")).href;
  await assert.rejects(host.call("provide.locations", [handles.definition, missing, at(0, 0)]), /ENOENT|no such file/);
});

test("providers read the text the interface has open, not the file on disk", async () => {
  const open = pathToFileURL(join(scratch, "open.ini")).href;
  writeFileSync(join(scratch, "open.ini"), "[disk]\nondisk = 1\n");
  host.notify("docs.open", [{ uri: open, languageId: "ini", version: 3, text: "[open]\nunsaved = 1\n" }]);
  const location = await host.call("provide.renameLocation", [handles.rename, open, at(1, 2)]);
  assert.deepEqual(location, { range: range(1, 0, 1, 7), placeholder: "UNSAVED" });
});

test("languages.match scores a document as the editor does", async () => {
  const cases = [
    ["ini", "/w/a.ini", "ini", 10],
    ["*", "/w/a.ini", "ini", 5],
    [{ language: "ini", scheme: "untitled" }, "/w/a.ini", "ini", 0],
    [{ scheme: "file", pattern: "**/*.zlang" }, "/w/src/a.zlang", "plaintext", 10],
    [{ pattern: "**/*.zlang" }, "/w/src/a.ini", "ini", 0],
    [{ pattern: { base: "/w", pattern: "src/*.{ini,cfg}" } }, "/w/src/a.cfg", "cfg", 10],
    [{ pattern: { base: "/other", pattern: "**" } }, "/w/src/a.cfg", "cfg", 0],
    [["python", { language: "*", scheme: "file" }], "/w/a.ini", "ini", 10],
  ];
  for (const [selector, filePath, languageId, score] of cases) {
    assert.equal(await host.call("commands.execute", ["languages.score", selector, filePath, languageId]), score, JSON.stringify(selector));
  }
});

test("every other kind of provider answers in protocol shape", async () => {
  const p = at(1, 1);
  const cases = [
    ["provide.locations", [more.typeDefinition, moreDoc, p], [{ uri: moreDoc, range: range(2, 0, 2, 1) }]],
    ["provide.locations", [more.implementation, moreDoc, p], [{ uri: moreDoc, range: range(1, 1, 1, 1) }]],
    ["provide.references", [more.references, moreDoc, p, { includeDeclaration: false }], [{ uri: moreDoc, range: range(0, 0, 0, 1) }]],
    ["provide.documentHighlights", [more.documentHighlight, moreDoc, p], [{ range: range(0, 0, 0, 3), kind: 3 }]],
    [
      "provide.documentSymbols",
      [more.documentSymbol, moreDoc],
      [
        {
          name: "main",
          detail: "the main one",
          kind: 5,
          tags: [],
          range: range(0, 0, 2, 0),
          selectionRange: range(0, 1, 0, 5),
          children: [{ name: "inner", detail: "", kind: 8, tags: [], range: range(1, 0, 1, 3), selectionRange: range(1, 0, 1, 3), children: [] }],
        },
      ],
    ],
    ["provide.formatting", [more.formatting, moreDoc, { tabSize: 2, insertSpaces: false }], [{ range: range(0, 0, 0, 1), newText: "tab2:false" }]],
    ["provide.rangeFormatting", [more.rangeFormatting, moreDoc, range(1, 0, 1, 2), { tabSize: 4, insertSpaces: true }], [{ range: range(1, 0, 1, 0), newText: "R" }]],
    ["provide.onTypeFormatting", [more.onTypeFormatting, moreDoc, p, ";", { tabSize: 4, insertSpaces: true }], [{ range: range(1, 1, 1, 1), newText: ";;" }]],
    [
      "provide.signatureHelp",
      [more.signatureHelp, moreDoc, p, { triggerKind: 2, triggerCharacter: ",", isRetrigger: true }],
      {
        signatures: [{ label: "f(a, b)", documentation: { kind: "markdown", value: "calls f" }, parameters: [{ label: [2, 3] }, { label: "b", documentation: "the b" }] }],
        activeSignature: 0,
        activeParameter: 1,
      },
    ],
    ["provide.colors", [more.colors, moreDoc], [{ range: range(0, 0, 0, 7), color: { red: 1, green: 0, blue: 0, alpha: 1 } }]],
    [
      "provide.colorPresentations",
      [more.colors, moreDoc, { red: 1, green: 0, blue: 0, alpha: 1 }, range(0, 0, 0, 7)],
      [{ label: "rgb(255, 0, 0)", textEdit: { range: range(0, 0, 0, 7), newText: "rgb(255, 0, 0)" } }],
    ],
    ["provide.foldingRanges", [more.foldingRange, moreDoc], [{ start: 0, end: 2, kind: "region" }, { start: 3, end: 4 }]],
    ["provide.selectionRanges", [more.selectionRange, moreDoc, [at(1, 1), at(2, 3)]], [[range(1, 1, 1, 1), range(0, 0, 2, 0)], [range(2, 3, 2, 3), range(0, 0, 2, 0)]]],
    ["provide.linkedEditing", [more.linkedEditing, moreDoc, p], { ranges: [range(0, 1, 0, 4), range(2, 2, 2, 5)], wordPattern: { source: "\\w+", flags: "" } }],
    ["provide.rangeSemanticTokens", [more.rangeSemanticTokens, moreDoc, range(0, 0, 2, 0)], { data: [0, 0, 3, 0, 0] }],
  ];
  for (const [method, args, expected] of cases) {
    assert.deepEqual(await host.call(method, args), expected, method);
  }
});

test("links, inlay hints and inline completions are held until released, and resolve", async () => {
  const links = await host.call("provide.links", [more.links, moreDoc]);
  assert.deepEqual(links.links, [{ id: 0, range: range(0, 0, 0, 4) }]);
  assert.deepEqual(await host.call("resolve.link", [more.links, links.cacheId, 0]), { id: 0, range: range(0, 0, 0, 4), target: "https://example.com/x" });

  const hints = await host.call("provide.inlayHints", [more.inlayHints, moreDoc, range(0, 0, 3, 0)]);
  assert.deepEqual(hints.hints, [{ id: 0, position: at(0, 3), label: [{ value: ": int" }], kind: 1 }]);
  const hint = await host.call("resolve.inlayHint", [more.inlayHints, hints.cacheId, 0]);
  assert.equal(hint.tooltip, "resolved hint");

  const inline = await host.call("provide.inlineCompletions", [more.inlineCompletions, moreDoc, at(1, 2), { triggerKind: 1 }]);
  assert.deepEqual(inline.items, [{ id: 0, insertText: "completion text", range: range(1, 2, 1, 2) }]);

  for (const cacheId of [links.cacheId, hints.cacheId, inline.cacheId]) host.notify("cache.release", [cacheId]);
  assert.equal(await host.call("resolve.link", [more.links, links.cacheId, 0]), null);
  assert.equal(await host.call("resolve.inlayHint", [more.inlayHints, hints.cacheId, 0]), null);
});
