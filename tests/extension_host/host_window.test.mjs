// The host program's window services, driven as the interface drives them: a quick pick answered
// with the keyboard's choice, an input box whose check keeps a bad value from being accepted, a
// cancelled progress, status bar records, the clipboard, links, dialogs and the user's terminals.
// The fixture extension is tests/fixtures/extensions/window.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { HostPeer } from "./host_peer.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/window");
let host;
let scratch;
// Answers for the host's requests by method; anything else gets null, as HostPeer gives.
const answers = new Map();

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "zolt-host-window-"));
  host = await HostPeer.start();
  const plain = host.received.bind(host);
  host.received = (message) => {
    if (message.t === "q" && answers.has(message.m)) {
      host.messages.push(message);
      Promise.resolve(answers.get(message.m)(...message.a)).then(
        (v) => host.send({ t: "r", id: message.id, v: v ?? null }),
        (e) => host.send({ t: "r", id: message.id, e: { message: e.message, name: "Error", stack: "" } }),
      );
      for (const waiter of [...host.waiters]) waiter();
      return;
    }
    plain(message);
  };
  const manifest = JSON.parse(readFileSync(join(fixture, "package.json"), "utf8"));
  await host.call("init", [{ dataDir: scratch, workspace: { folders: [], trusted: true }, extensions: [{ id: "zolt-test.window", dir: fixture, manifest }] }]);
});

after(() => {
  host?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const after_ = (index) => (m) => host.messages.indexOf(m) >= index;

// The quick input the host shows next (after `from` messages), with its handle and record.
async function shown(from, type) {
  const message = await host.next((m) => after_(from)(m) && m.m === "window.quickInput.show" && m.a[1].type === type);
  return { handle: message.a[0], record: message.a[1] };
}

// The record once the items have arrived (they may come in an update right after the show).
async function itemsOf(from, handle, record) {
  if (record.items.length) return record.items;
  const update = await host.next((m) => after_(from)(m) && m.m === "window.quickInput.update" && m.a[0] === handle && m.a[1].items);
  return update.a[1].items;
}

test("a quick pick shows its items and answers the item the user accepted", async () => {
  const from = host.messages.length;
  const answer = host.call("commands.execute", ["windowProbe.pickFruit"]);
  const { handle, record } = await shown(from, "quickPick");
  assert.equal(record.title, "Fruits");
  assert.equal(record.placeholder, "Pick a fruit");
  assert.equal(record.canSelectMany, false);
  const items = await itemsOf(from, handle, record);
  assert.deepEqual(
    items.map((i) => [i.index, i.label, i.description ?? null, i.detail ?? null]),
    [
      [0, "apple", "red", null],
      [1, "banana", null, "long and yellow"],
      [2, "cherry", null, null],
    ],
  );
  // The user moves down twice and presses Enter: the interface reports the active item with the accept.
  host.notify("quickInput.event", [handle, "value", "an"]);
  host.notify("quickInput.event", [handle, "accept", { active: [1], selection: [1] }]);
  assert.equal(await answer, "You picked banana");
  // The host closes the pick it answered.
  await host.next((m) => after_(from)(m) && m.m === "window.quickInput.hide" && m.a[0] === handle);
});

test("a quick pick hidden by the user answers nothing; several can be picked at once", async () => {
  let from = host.messages.length;
  let answer = host.call("commands.execute", ["windowProbe.pickFruit"]);
  let { handle } = await shown(from, "quickPick");
  host.notify("quickInput.event", [handle, "hidden", null]);
  assert.equal(await answer, "Nothing picked");

  from = host.messages.length;
  answer = host.call("commands.execute", ["windowProbe.pickMany"]);
  ({ handle } = await shown(from, "quickPick"));
  // The item marked picked starts selected.
  const selected = await host.next((m) => after_(from)(m) && m.m === "window.quickInput.update" && m.a[0] === handle && m.a[1].selectedItems);
  assert.deepEqual(selected.a[1].selectedItems, [1]);
  host.notify("quickInput.event", [handle, "accept", { active: [0], selection: [0, 2] }]);
  assert.deepEqual(await answer, ["one", "three"]);
});

test("an input box does not accept a value its check refuses, and shows the message", async () => {
  const from = host.messages.length;
  const answer = host.call("commands.execute", ["windowProbe.askName"]);
  const { handle, record } = await shown(from, "inputBox");
  assert.equal(record.prompt, "Your name");
  assert.equal(record.value, "x1");
  // The starting value is checked at once.
  await host.next((m) => after_(from)(m) && m.m === "window.quickInput.update" && m.a[1].validationMessage === "No digits, please");

  let mark = host.messages.length;
  host.notify("quickInput.event", [handle, "value", ""]);
  host.notify("quickInput.event", [handle, "accept", { value: "" }]);
  // A message given as {message, severity} is shown by its text.
  await host.next((m) => after_(mark)(m) && m.m === "window.quickInput.update" && m.a[1].validationMessage === "A name is needed");
  assert.equal(host.messages.slice(mark).some((m) => m.m === "window.quickInput.hide"), false);

  mark = host.messages.length;
  host.notify("quickInput.event", [handle, "value", "Ada"]);
  await host.next((m) => after_(mark)(m) && m.m === "window.quickInput.update" && m.a[1].validationMessage === "");
  host.notify("quickInput.event", [handle, "accept", { value: "Ada" }]);
  assert.equal(await answer, "Ada");
  await host.next((m) => after_(mark)(m) && m.m === "window.quickInput.hide" && m.a[0] === handle);
});

test("a cancellable progress reports its steps and ends when the user cancels", async () => {
  const from = host.messages.length;
  const answer = host.call("commands.execute", ["windowProbe.longTask"]);
  const start = await host.next((m) => after_(from)(m) && m.m === "window.progress.start");
  const [handle, options] = start.a;
  assert.deepEqual(options, { location: 15, title: "Counting", cancellable: true, extensionId: "zolt-test.window" });
  const report = await host.next((m) => after_(from)(m) && m.m === "window.progress.report" && m.a[0] === handle);
  assert.deepEqual(report.a[1], { message: "step 1", increment: 10 });
  host.notify("progress.cancel", [handle]);
  assert.equal(await answer, "cancelled after some steps");
  await host.next((m) => after_(from)(m) && m.m === "window.progress.end" && m.a[0] === handle);
  // Nothing is reported for it after its end.
  const ended = host.messages.findIndex((m) => m.m === "window.progress.end" && m.a[0] === handle);
  await new Promise((done) => setTimeout(done, 150));
  assert.equal(host.messages.slice(ended).some((m) => m.m === "window.progress.report" && m.a[0] === handle), false);
});

test("a status bar item is sent as one record, runs its command with its arguments, and leaves when disposed", async () => {
  const set = await host.next((m) => m.m === "window.statusBar.set" && m.a[1] && m.a[1].id === "windowProbe.status");
  const [handle, record] = set.a;
  assert.equal(record.text, "$(zap) Window Probe");
  assert.equal(record.tooltip, "Runs the probe");
  assert.deepEqual(record.backgroundColor, { id: "statusBarItem.warningBackground" });
  assert.equal(record.alignment, 1);
  assert.equal(record.priority, 100);
  assert.equal(record.extensionId, "zolt-test.window");
  assert.equal(record.command.id, "windowProbe.statusClicked");
  // Four properties were set before show: one record, not one per property.
  assert.equal(host.of("window.statusBar.set").filter((m) => m.a[0] === handle).length, 1);

  const from = host.messages.length;
  // A click runs the item's command by reference, with the arguments the extension gave it.
  assert.equal(await host.call("commands.executeRef", [record.command.ref]), "Status clicked with 42");
  const changed = await host.next((m) => after_(from)(m) && m.m === "window.statusBar.set" && m.a[0] === handle);
  assert.equal(changed.a[1].text, "$(check) Clicked 42");

  let mark = host.messages.length;
  await host.call("commands.execute", ["windowProbe.hideStatus"]);
  const hidden = await host.next((m) => after_(mark)(m) && m.m === "window.statusBar.set" && m.a[0] === handle);
  assert.equal(hidden.a[1], null);
  mark = host.messages.length;
  await host.call("commands.execute", ["windowProbe.disposeStatus"]);
  await host.next((m) => after_(mark)(m) && m.m === "window.statusBar.set" && m.a[0] === handle && m.a[1] === null);
});

test("a language status item is shown from its creation with its languages", async () => {
  const from = host.messages.length;
  assert.equal(await host.call("commands.execute", ["windowProbe.languageStatus"]), "probe.lang");
  const set = await host.next((m) => after_(from)(m) && m.m === "window.languageStatus.set" && m.a[1]);
  assert.deepEqual(
    { id: set.a[1].id, text: set.a[1].text, severity: set.a[1].severity, languages: set.a[1].languages },
    { id: "probe.lang", text: "Probe ready", severity: 1, languages: ["markdown"] },
  );
});

test("the clipboard, links and dialogs go through the interface", async () => {
  let clipboard = "";
  answers.set("window.clipboard.write", (text) => void (clipboard = text));
  answers.set("window.clipboard.read", () => clipboard);
  assert.equal(await host.call("commands.execute", ["windowProbe.clipboard", "copied text"]), "copied text");
  // Only when the extension asks: nothing polls the clipboard.
  assert.equal(host.of("window.clipboard.read").length, 1);

  answers.set("window.openExternal", (uri) => uri.startsWith("https:"));
  assert.equal(await host.call("commands.execute", ["windowProbe.open", "https://example.org/a"]), true);
  assert.equal(await host.call("commands.execute", ["windowProbe.open", "ftp://example.org/a"]), false);
  // A failing interface answers false, not an error the extension must catch.
  answers.set("window.openExternal", () => null);
  assert.equal(await host.call("commands.execute", ["windowProbe.open", "https://example.org/b"]), false);

  answers.set("window.showOpenDialog", (options) => {
    assert.deepEqual(options.filters, { Text: ["txt"] });
    assert.equal(options.canSelectMany, true);
    return ["file:///tmp/a%20b.txt", "file:///tmp/c.txt"];
  });
  assert.deepEqual(await host.call("commands.execute", ["windowProbe.openDialog"]), ["/tmp/a b.txt", "/tmp/c.txt"]);
  answers.set("window.showOpenDialog", () => null);
  assert.equal(await host.call("commands.execute", ["windowProbe.openDialog"]), null);
  answers.set("window.showSaveDialog", (options) => {
    assert.equal(options.defaultUri, "file:///tmp/out.txt");
    return "file:///tmp/saved.txt";
  });
  assert.equal(await host.call("commands.execute", ["windowProbe.saveDialog"]), "/tmp/saved.txt");
});

test("the user's terminals are seen as they open and close", async () => {
  host.notify("terminal.opened", [{ id: "session:7", name: "bash", pid: 1234 }]);
  host.notify("terminal.opened", [{ id: "session:8", name: "zsh", pid: 1235 }]);
  // The same terminal told twice is one terminal.
  host.notify("terminal.opened", [{ id: "session:7", name: "bash", pid: 1234 }]);
  host.notify("terminal.closed", ["session:8", 3]);
  host.notify("terminal.closed", ["session:99", 0]);
  const seen = await host.call("commands.execute", ["windowProbe.terminals"]);
  assert.deepEqual(seen, { names: ["bash"], opened: ["bash", "zsh"], closed: ["zsh:3"] });
});

test("a webview panel's icon is sent as a theme icon or as files", async () => {
  const from = host.messages.length;
  await host.call("commands.execute", ["windowProbe.panelIcons"]);
  const icons = host.messages.slice(from).filter((m) => m.m === "webview.setIcon");
  assert.deepEqual(
    icons.map((m) => m.a[1]),
    [{ id: "preview" }, { light: "/icons/light.svg", dark: "/icons/dark.svg" }],
  );
});

test("a terminal the extension implements opens, echoes input and ends with its code", async () => {
  const from = host.messages.length;
  assert.equal(await host.call("commands.execute", ["windowProbe.echoTerminal"]), "Echo");
  const create = await host.next((m) => after_(from)(m) && m.m === "terminal.create");
  const [id, extensionId, options] = create.a;
  assert.equal(extensionId, "zolt-test.window");
  assert.equal(options.pty, true);
  assert.equal(options.name, "Echo");
  host.notify("terminal.ptyOpen", [id, { columns: 80, rows: 24 }]);
  host.notify("terminal.ptyInput", [id, "abc"]);
  const writes = async (text) => host.next((m) => after_(from)(m) && m.m === "terminal.ptyWrite" && m.a[0] === id && m.a[1] === text);
  await writes("ready 80\r\n");
  await writes("ABC");
  host.notify("terminal.ptyInput", [id, "q"]);
  const exit = await host.next((m) => after_(from)(m) && m.m === "terminal.ptyExit" && m.a[0] === id);
  assert.equal(exit.a[1], 5);
  const seen = await host.call("commands.execute", ["windowProbe.terminals"]);
  assert.ok(seen.opened.includes("Echo"));
  assert.ok(seen.closed.includes("Echo:5"));
  assert.equal(seen.names.includes("Echo"), false);
});

test("a shell terminal the extension starts is one terminal, though the page also reports its session", async () => {
  answers.set("terminal.create", (id, extensionId, options) => ({ id, name: options.name, pid: 4321, extensionId, session: 12 }));
  const from = host.messages.length;
  assert.deepEqual(await host.call("commands.execute", ["windowProbe.shellTerminal"]), { name: "Build", pid: 4321 });
  const create = host.messages.slice(from).find((m) => m.m === "terminal.create");
  assert.deepEqual(create.a[2], { name: "Build", shellPath: "/bin/sh", shellArgs: ["-c", "true"], cwd: null, env: null, pty: false, hideFromUser: false });
  const sent = await host.next((m) => after_(from)(m) && m.m === "terminal.sendText");
  assert.deepEqual(sent.a, [create.a[0], "echo hi", true]);
  host.notify("terminal.opened", [{ id: "session:12", name: "Build", pid: 4321 }]);
  let seen = await host.call("commands.execute", ["windowProbe.terminals"]);
  assert.equal(seen.names.filter((n) => n === "Build").length, 1);
  host.notify("terminal.closed", ["session:12", 0]);
  seen = await host.call("commands.execute", ["windowProbe.terminals"]);
  assert.equal(seen.names.includes("Build"), false);
  assert.ok(seen.closed.includes("Build:0"));
});
