// The extension host program itself, driven as the interface drives it: tree views (children on
// demand, stable handles, refresh, resolve, reveal, commands run by reference), webview views, custom
// editors and the batching of output channel appends. The fixture extension is
// tests/fixtures/extensions/panes.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { HostPeer } from "./host_peer.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/panes");
let host;
let scratch;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "zolt-host-views-"));
  host = await HostPeer.start();
  const manifest = JSON.parse(readFileSync(join(fixture, "package.json"), "utf8"));
  await host.call("init", [{ dataDir: scratch, workspace: { folders: [], trusted: true }, extensions: [{ id: "zolt-test.panes", dir: fixture, manifest }] }]);
  await host.call("activate", ["onView:panes.tree"]);
});

after(() => {
  host?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const labels = (records) => records.map((r) => r.label);

test("a tree view registers and gives its children on demand", async () => {
  const registered = await host.next((m) => m.m === "tree.register");
  assert.deepEqual(registered.a, ["panes.tree", { extensionId: "zolt-test.panes", showCollapseAll: true, canSelectMany: false }]);

  const roots = await host.call("tree.children", ["panes.tree", null]);
  assert.deepEqual(labels(roots), ["fruits", "plain leaf"]);
  assert.equal(roots[0].collapsibleState, 1);
  assert.equal(roots[1].collapsibleState, 0);

  const fruits = await host.call("tree.children", ["panes.tree", roots[0].handle]);
  assert.deepEqual(labels(fruits), ["apple", "banana"]);
  const apple = fruits[0];
  assert.equal(apple.description, "red");
  assert.equal(apple.tooltip, "an apple");
  assert.deepEqual(apple.icon, { id: "heart" });
  assert.equal(apple.command.id, "panes.pick");
  assert.equal(typeof apple.command.ref, "string");
  // Asking again gives the same handles, so the interface keeps its expanded rows.
  const again = await host.call("tree.children", ["panes.tree", roots[0].handle]);
  assert.deepEqual(again.map((r) => r.handle), fruits.map((r) => r.handle));

  // An item without a tooltip is resolved on demand.
  assert.equal(fruits[1].resolvable, true);
  const banana = await host.call("tree.resolve", ["panes.tree", fruits[1].handle]);
  assert.equal(banana.tooltip, "a resolved banana");
});

test("an item's command runs with the element itself as its argument", async () => {
  const [fruitsRow] = await host.call("tree.children", ["panes.tree", null]);
  const [apple] = await host.call("tree.children", ["panes.tree", fruitsRow.handle]);
  await host.call("commands.executeRef", [apple.command.ref]);
  const line = await host.next((m) => m.m === "window.output.append" && /picked apple/.test(m.a[1]));
  assert.match(line.a[1], /^picked apple\n$/);
  // A ref of items fetched before a newer fetch of the same children is gone.
  await host.call("tree.children", ["panes.tree", fruitsRow.handle]);
  await assert.rejects(host.call("commands.executeRef", [apple.command.ref]), /no longer available/);
});

test("a change of one element refreshes it; unknown handles and trees are errors", async () => {
  const [fruitsRow] = await host.call("tree.children", ["panes.tree", null]);
  await host.call("commands.execute", ["panes.grow"]);
  const refresh = await host.next((m) => m.m === "tree.refresh");
  assert.deepEqual(refresh.a, ["panes.tree", [fruitsRow.handle]]);
  assert.deepEqual(labels(await host.call("tree.children", ["panes.tree", fruitsRow.handle])), ["apple", "banana", "cherry"]);

  await assert.rejects(host.call("tree.children", ["panes.tree", "/nothing"]), /no longer there/);
  await assert.rejects(host.call("tree.children", ["no.such.tree", null]), /no tree view 'no.such.tree'/);
  assert.equal(await host.call("tree.resolve", ["panes.tree", "/nothing"]), null);
});

test("revealing an element sends the chain of handles from the root", async () => {
  const [fruitsRow] = await host.call("tree.children", ["panes.tree", null]);
  const fruits = await host.call("tree.children", ["panes.tree", fruitsRow.handle]);
  await host.call("commands.execute", ["panes.revealBanana"]);
  const reveal = await host.next((m) => m.m === "tree.reveal");
  assert.deepEqual(reveal.a, ["panes.tree", [fruitsRow.handle, fruits[1].handle], { select: true, focus: false, expand: 0 }]);
});

test("the interface's tree events reach the extension's view", async () => {
  const [fruitsRow, leafRow] = await host.call("tree.children", ["panes.tree", null]);
  const said = (pattern) => host.next((m) => m.m === "window.output.append" && pattern.test(m.a[1]));
  host.notify("tree.event", ["panes.tree", "expand", fruitsRow.handle]);
  await said(/expanded fruits/);
  host.notify("tree.event", ["panes.tree", "selection", [leafRow.handle, "/gone"]]);
  await said(/selected plain leaf\n/);
  host.notify("tree.event", ["panes.tree", "visibility", true]);
  await said(/tree visible true/);
  // Unknown views, kinds and handles are passed by without harm.
  host.notify("tree.event", ["no.such.tree", "expand", fruitsRow.handle]);
  host.notify("tree.event", ["panes.tree", "expand", "/gone"]);
  assert.deepEqual(labels(await host.call("tree.children", ["panes.tree", null])), ["fruits", "plain leaf"]);
});

test("a webview view is filled by its provider under the handle the interface gives", async () => {
  const registered = await host.next((m) => m.m === "webview.registerView");
  assert.deepEqual(registered.a, ["panes.page", "zolt-test.panes", { retainContextWhenHidden: false }]);
  const handle = "a".repeat(32);
  await host.call("webview.resolveView", ["panes.page", handle, null]);
  const options = host.of("webview.setOptions").filter((m) => m.a[0] === handle);
  // First the defaults (the extension's folder), then what the extension set.
  assert.deepEqual(options[0].a[1], { enableScripts: false, localResourceRoots: [fixture] });
  assert.deepEqual(options.at(-1).a[1], { enableScripts: true, localResourceRoots: [fixture] });
  const html = host.of("webview.setHtml").find((m) => m.a[0] === handle);
  assert.match(html.a[1], /Panes view/);
  // Resources are addressed by their absolute path beneath the page's own origin.
  assert.match(html.a[1], new RegExp(`href="${join(fixture, "media", "page.css")}"`));

  host.notify("webview.message", [handle, { view: true }]);
  await host.next((m) => m.m === "window.output.append" && /the view said \{"view":true\}/.test(m.a[1]));
  await assert.rejects(host.call("webview.resolveView", ["no.such.view", "b".repeat(32), null]), /no webview view provider/);
});

test("a custom editor shows the file it was opened for", async () => {
  const registered = await host.next((m) => m.m === "webview.registerCustomEditor");
  assert.equal(registered.a[0], "panes.boxEditor");
  const file = join(scratch, "sample <1>.box");
  writeFileSync(file, "a <b> & c\n");
  const handle = "c".repeat(32);
  const uri = `file://${file.split("/").map(encodeURIComponent).join("/")}`;
  const answer = await host.call("webview.resolveCustomEditor", ["panes.boxEditor", handle, uri, null]);
  assert.deepEqual(answer, { title: "sample <1>.box" });
  const html = host.of("webview.setHtml").find((m) => m.a[0] === handle);
  assert.match(html.a[1], /<pre id="box-text">a &lt;b&gt; &amp; c\n<\/pre>/);
  await assert.rejects(host.call("webview.resolveCustomEditor", ["no.such.editor", "d".repeat(32), uri, null]), /no custom editor/);
});

test("output appends are batched, in order, and flushed before show and replace", async () => {
  const before = host.messages.length;
  await host.call("commands.execute", ["panes.burst"]);
  await host.next((m, i) => host.messages.indexOf(m) >= before && m.m === "window.output.append" && m.a[1] === "!");
  const calls = host.messages.slice(before).filter((m) => m.m && m.m.startsWith("window.output."));
  const burst = Array.from({ length: 200 }, (_, i) => `${i},`).join("");
  // All 200 appends leave as one message, before the show; the replace follows, then the last append.
  assert.deepEqual(
    calls.map((m) => [m.m, m.a[1] ?? null]),
    [
      ["window.output.append", burst],
      ["window.output.show", null],
      ["window.output.replace", "replaced"],
      ["window.output.append", "!"],
    ],
  );
});
