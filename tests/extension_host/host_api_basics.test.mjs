// The host program's localised messages, environment and built-in commands, read back through the
// fixture extension tests/fixtures/extensions/api-probe started with French as the display language.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { HostPeer } from "./host_peer.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/api-probe");
let host;
let scratch;
// The page's side of commands: it knows none of the ids the tests send it, as a page without them.
const pageCommands = [];

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "zolt-host-api-"));
  host = await HostPeer.start();
  const plain = host.received.bind(host);
  host.received = (message) => {
    if (message.t === "q" && message.m === "commands.execute") {
      pageCommands.push(message.a[0]);
      host.send({ t: "r", id: message.id, e: { message: `command '${message.a[0]}' not found`, name: "Error", stack: "" } });
      return;
    }
    if (message.t === "q" && message.m === "window.clipboard.read") {
      host.send({ t: "r", id: message.id, v: "copied" });
      return;
    }
    plain(message);
  };
  const manifest = JSON.parse(readFileSync(join(fixture, "package.json"), "utf8"));
  await host.call("init", [{ dataDir: scratch, language: "fr", workspace: { folders: [], trusted: true }, extensions: [{ id: "zolt-tests.api-probe", dir: fixture, manifest }] }]);
  await host.next((m) => m.m === "extensions.status" && m.a[0].some((s) => s.state === "active"));
});

after(() => {
  host?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("messages come from the bundle for the display language, with their arguments filled in", async () => {
  const read = await host.call("commands.execute", ["apiProbe.l10n"]);
  assert.deepEqual(
    { ...read, bundleFile: read.bundleFile && read.bundleFile.endsWith("l10n/bundle.l10n.fr.json") },
    {
      plain: "Bonjour",
      positional: "3 fichiers sur 7",
      named: "Bonjour Ana",
      withComment: "Ouvrir",
      untranslated: "Not in the bundle x",
      bundleKeys: 5,
      bundleFile: true,
      // The manifest reads back localised: the French table first, the default table for the rest.
      displayName: "Sonde de l'API",
      description: "Reads the editor API back",
    },
  );
});

test("the environment: telemetry off and never sent, a desktop window, no remote, navigator present", async () => {
  const read = await host.call("commands.execute", ["apiProbe.env"]);
  assert.deepEqual(read, {
    uriScheme: "zoltmirva",
    uiKind: 1,
    desktop: 1,
    remoteName: null,
    isTelemetryEnabled: false,
    appHost: "desktop",
    logLevel: "Info",
    sent: ["flush"],
    enabled: [false, false],
    clipboardBefore: "copied",
    navigator: true,
  });
});

test("a webview file address keeps the query an extension adds, and stays a page address", async () => {
  const read = await host.call("commands.execute", ["apiProbe.webviewUri"]);
  assert.deepEqual(read, { plain: "/w/a%20b.png", versioned: "/w/a%20b.png?version=3" });
});

test("features left out: a profile content handler registers as a disposable, a notebook fails to open in words", async () => {
  const read = await host.call("commands.execute", ["apiProbe.featuresOff"]);
  assert.deepEqual(read, { profileDisposable: true, notebook: "Notebooks are not available in this program" });
});

test("built-in commands: setContext and provider commands answer in the host, others go to the page", async () => {
  const cases = [
    { id: "setContext", args: ["apiProbe.count", 2], expect: { ok: true, value: null }, reachesPage: false },
    { id: "setContext", args: [], expect: { ok: false, message: "setContext needs a key" }, reachesPage: false },
    // The extensions' own providers answer the provider-running commands; with none, an empty list.
    { id: "vscode.executeDocumentSymbolProvider", args: ["file:///probe/a.probe"], expect: { ok: true, value: [{ name: "alpha" }] }, reachesPage: false },
    { id: "vscode.executeDocumentSymbolProvider", args: ["file:///probe/b.txt"], expect: { ok: true, value: [] }, reachesPage: false },
    { id: "vscode.executeReferenceProvider", args: ["file:///probe/a.probe", { line: 0, character: 1 }], expect: { ok: true, value: [] }, reachesPage: false },
    // A layout command the page does not have ends quietly; an unknown one fails as the page says.
    { id: "workbench.action.newGroupBelow", args: [], expect: { ok: true, value: null }, reachesPage: true },
    { id: "apiProbe.nowhere", args: [], expect: { ok: false, message: "command 'apiProbe.nowhere' not found" }, reachesPage: true },
  ];
  host.notify("docs.open", [{ uri: "file:///probe/a.probe", languageId: "probe", version: 1, text: "alpha\nbeta\n", isDirty: false }]);
  host.notify("docs.open", [{ uri: "file:///probe/b.txt", languageId: "plaintext", version: 1, text: "gamma\n", isDirty: false }]);
  for (const item of cases) {
    pageCommands.length = 0;
    const answer = await host.call("commands.execute", ["apiProbe.command", item.id, ...item.args]);
    assert.deepEqual(answer, item.expect, item.id);
    assert.deepEqual(pageCommands, item.reachesPage ? [item.id] : [], `${item.id} reaching the page`);
  }
});

test("an extension waiting for any language starts on the first document of one", async () => {
  const dir = resolve(import.meta.dirname, "../fixtures/extensions/any-language");
  const manifest = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  const statuses = await host.call("extensions.add", [[{ id: "zolt-tests.any-language", dir, manifest }]]);
  assert.equal(statuses.find((s) => s.id === "zolt-tests.any-language").state, "inactive");
  await host.call("activate", ["onLanguage:python"]);
  assert.equal(await host.call("commands.execute", ["anyLanguage.started"]), true);
});
