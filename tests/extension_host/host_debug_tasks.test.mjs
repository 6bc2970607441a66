// The extension host's debugging and tasks, driven as the interface drives them: configuration
// providers, debug adapters of the three kinds (a program speaking over its standard streams, a server,
// an implementation inside the extension) carrying real protocol messages, sessions, breakpoints and
// custom requests; task providers, runs and their events, and a custom execution's terminal. The
// fixture extension is tests/fixtures/extensions/debug-tasks; its adapter is adapter.cjs beside it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import net from "node:net";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { HostPeer } from "./host_peer.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/debug-tasks");
const { serve } = createRequire(import.meta.url)(join(fixture, "adapter.cjs"));
let host;
// What the peer answers to the host's own requests, by method; anything else is answered null.
const answers = {};

before(async () => {
  host = await HostPeer.start();
  const plain = host.received.bind(host);
  host.received = (message) => {
    const answer = message.t === "q" ? answers[message.m] : undefined;
    if (!answer) return plain(message);
    host.send({ t: "r", id: message.id, v: answer(...message.a) ?? null });
    host.messages.push(message);
    for (const waiter of [...host.waiters]) waiter();
  };
  const manifest = JSON.parse(readFileSync(join(fixture, "package.json"), "utf8"));
  await host.call("init", [{ workspace: { folders: [], trusted: true }, extensions: [{ id: "zolt-test.debug-tasks", dir: fixture, manifest }] }]);
});

after(() => host?.stop());

const state = () => host.call("commands.execute", ["debugTasks.state"]);
const adapterMessage = (session, match) => host.next((m) => m.m === "debug.message" && m.a[0] === session && match(m.a[1]));
let seq = 1;
// Sends one protocol request to a session's adapter and waits for its answer.
async function dap(session, command, args = {}) {
  const mine = seq++;
  host.notify("debug.send", [session, { seq: mine, type: "request", command, arguments: args }]);
  const message = await adapterMessage(session, (m) => m.type === "response" && m.request_seq === mine);
  return message.a[1];
}

test("configuration providers give initial configurations and resolve one, or stop the start", async () => {
  const provided = await host.call("debug.provideConfigurations", [null, "zoltmock"]);
  assert.deepEqual(provided, [{ type: "zoltmock", request: "launch", name: "Mock: Provided", program: "provided.js" }]);
  const resolved = await host.call("debug.resolveConfiguration", ["file:///work/project", { type: "zoltmock", request: "launch", name: "Run" }]);
  assert.deepEqual(resolved, { type: "zoltmock", request: "launch", name: "Run", resolvedBy: "debug-tasks", folderName: "project" });
  // A provider answering undefined stops the start: the interface gets null.
  assert.equal(await host.call("debug.resolveConfiguration", [null, { type: "zoltmock", request: "launch", name: "Run", cancel: true }]), null);
  // A type without providers comes back as it was.
  const other = { type: "zoltinline", request: "launch", name: "Inline" };
  assert.deepEqual(await host.call("debug.resolveConfiguration", [null, other]), other);
});

test("an adapter program carries a whole session: breakpoint stop, stack, variables, continue, end", async () => {
  const id = "debug-exec";
  await host.call("debug.startAdapter", [id, { type: "zoltmock", request: "launch", name: "Exec", program: "/work/app.js" }, null]);
  const init = await dap(id, "initialize", { adapterID: "zoltmock" });
  assert.equal(init.success, true);
  await adapterMessage(id, (m) => m.type === "event" && m.event === "initialized");
  assert.equal((await dap(id, "launch", { program: "/work/app.js" })).success, true);
  const set = await dap(id, "setBreakpoints", { source: { path: "/work/app.js" }, breakpoints: [{ line: 7 }] });
  assert.deepEqual(set.body.breakpoints.map((b) => [b.verified, b.line]), [[true, 7]]);
  await dap(id, "configurationDone");
  const stopped = await adapterMessage(id, (m) => m.event === "stopped");
  assert.equal(stopped.a[1].body.reason, "breakpoint");
  assert.deepEqual((await dap(id, "threads")).body.threads, [{ id: 1, name: "main thread" }]);
  const frames = (await dap(id, "stackTrace", { threadId: 1 })).body.stackFrames;
  assert.deepEqual(frames.map((f) => [f.name, f.line]), [["compute", 7], ["main", 1]]);
  const [scope] = (await dap(id, "scopes", { frameId: 1 })).body.scopes;
  const variables = (await dap(id, "variables", { variablesReference: scope.variablesReference })).body.variables;
  assert.deepEqual(variables.map((v) => `${v.name}=${v.value}`), ["answer=42", 'greeting="hello"']);
  // What the adapter writes on its error stream reaches the debug console.
  await host.next((m) => m.m === "debug.console" && /fixture adapter ready/.test(m.a[0]) && m.a[1] === "stderr");
  await dap(id, "continue", { threadId: 1 });
  await adapterMessage(id, (m) => m.event === "terminated");
  await dap(id, "disconnect");
  const exit = await host.next((m) => m.m === "debug.adapterExit" && m.a[0] === id);
  assert.equal(exit.a[1], 0);
});

test("sessions, the active session and custom requests reach the extension", async () => {
  const id = "debug-custom";
  const config = { type: "zoltmock", request: "launch", name: "Custom" };
  await host.call("debug.startAdapter", [id, config, null]);
  host.notify("debug.sessionStarted", [id, config]);
  host.notify("debug.activeSession", [id]);
  await dap(id, "initialize");
  const before = host.of("debug.message").length;
  const echoed = await host.call("commands.execute", ["debugTasks.custom", { n: 1 }]);
  assert.deepEqual(echoed, { echo: { n: 1 } });
  // The answer to the extension's own request stayed in the host; the adapter's custom event did not.
  const after = host.of("debug.message").slice(before).map((m) => m.a[1]);
  assert.ok(!after.some((m) => m.type === "response" && m.command === "fixtureEcho"), JSON.stringify(after));
  await host.next((m) => m.m === "debug.message" && m.a[1].event === "fixtureEvent");
  let seen = await state();
  assert.equal(seen.active, id);
  assert.ok(seen.events.includes("started Custom"));
  assert.ok(seen.events.includes("custom event fixtureEvent"));

  host.notify("debug.sessionEnded", [id]);
  await host.next((m) => m.m === "debug.adapterExit" && m.a[0] === id);
  seen = await state();
  assert.equal(seen.active, null);
  assert.ok(seen.events.includes("ended Custom"));
  await assert.rejects(host.call("commands.execute", ["debugTasks.custom", {}]), /ended|activeDebugSession|null|undefined/);
});

test("an in-process adapter and a server adapter answer; a type without any adapter is an error", async () => {
  await host.call("debug.startAdapter", ["debug-inline", { type: "zoltinline", request: "launch", name: "Inline" }, null]);
  assert.equal((await dap("debug-inline", "initialize")).success, true);
  host.notify("debug.stopAdapter", ["debug-inline"]);
  await host.next((m) => m.m === "debug.adapterExit" && m.a[0] === "debug-inline");
  assert.ok((await state()).events.includes("inline disposed"));

  const server = net.createServer((socket) => serve(socket, socket, () => socket.end()));
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  try {
    const port = server.address().port;
    await host.call("debug.startAdapter", ["debug-server", { type: "zoltserver", request: "attach", name: "Server", port }, null]);
    assert.equal((await dap("debug-server", "initialize")).success, true);
    await dap("debug-server", "disconnect");
    await host.next((m) => m.m === "debug.adapterExit" && m.a[0] === "debug-server");
  } finally {
    server.close();
  }

  await assert.rejects(
    host.call("debug.startAdapter", ["debug-none", { type: "nobody", request: "launch", name: "None" }, null]),
    /No debug adapter is available for the type "nobody"/,
  );
});

test("breakpoints: the interface's list reaches the extension, and the extension's adds and removes go out", async () => {
  host.notify("debug.breakpoints", [[{ id: "ui-1", enabled: true, uri: "file:///work/app.js", line: 4, character: 0 }, { id: "ui-2", enabled: true, functionName: "main" }]]);
  let seen = await state();
  assert.deepEqual(seen.breakpoints, [
    { id: "ui-1", line: 4, path: "/work/app.js", fn: null },
    { id: "ui-2", line: null, path: null, fn: "main" },
  ]);
  assert.ok(seen.events.includes("breakpoints +2 -0 ~0"));

  // The same list again changes nothing; a moved breakpoint is a change, a missing one a removal.
  host.notify("debug.breakpoints", [[{ id: "ui-1", enabled: true, uri: "file:///work/app.js", line: 4, character: 0 }, { id: "ui-2", enabled: true, functionName: "main" }]]);
  host.notify("debug.breakpoints", [[{ id: "ui-1", enabled: true, uri: "file:///work/app.js", line: 9, character: 0 }]]);
  seen = await state();
  assert.equal(seen.events.filter((e) => e.startsWith("breakpoints")).length, 2);
  assert.ok(seen.events.includes("breakpoints +0 -1 ~1"));

  answers["debug.addBreakpoints"] = (records) => {
    // The interface notifies its new list before it answers.
    host.notify("debug.breakpoints", [[{ id: "ui-1", enabled: true, uri: "file:///work/app.js", line: 9, character: 0 }, ...records]]);
    return null;
  };
  const added = await host.call("commands.execute", ["debugTasks.addBreakpoint", "file:///work/lib.js", 12]);
  const request = host.of("debug.addBreakpoints").at(-1);
  assert.deepEqual(request.a[0], [{ id: added, enabled: true, uri: "file:///work/lib.js", line: 12, character: 0 }]);
  seen = await state();
  assert.deepEqual(seen.breakpoints.map((b) => b.id), ["ui-1", added]);

  await host.call("commands.execute", ["debugTasks.removeBreakpoints"]);
  assert.deepEqual(host.of("debug.removeBreakpoints").at(-1).a[0], ["ui-1", added]);
});

test("startDebugging and stopDebugging ask the interface", async () => {
  answers["debug.start"] = () => true;
  assert.equal(await host.call("commands.execute", ["debugTasks.start", { type: "zoltmock", request: "launch", name: "Asked" }]), true);
  const asked = host.of("debug.start").at(-1);
  assert.deepEqual(asked.a, [null, { type: "zoltmock", request: "launch", name: "Asked" }]);
  answers["debug.start"] = () => false;
  assert.equal(await host.call("commands.execute", ["debugTasks.start"]), false);
  assert.equal(host.of("debug.start").at(-1).a[1], "Mock: Launch");
  await host.call("commands.execute", ["debugTasks.stop"]);
  assert.deepEqual(host.of("debug.stop").at(-1).a, [null]);
});

test("a task provider's tasks come with what each runs; resolving builds one from its definition", async () => {
  const tasks = await host.call("tasks.provide", ["zoltecho"]);
  const byLabel = Object.fromEntries(tasks.map((t) => [t.label, t]));
  assert.deepEqual(Object.keys(byLabel), ["say hello", "list words", "custom words", "nothing to run"]);
  assert.deepEqual(byLabel["say hello"].execution, { kind: "shell", options: null, commandLine: "echo zolt-task-says-hello" });
  assert.equal(byLabel["say hello"].group, "build");
  assert.equal(byLabel["say hello"].detail, "prints a greeting");
  assert.equal(byLabel["say hello"].extensionId, "zolt-test.debug-tasks");
  assert.deepEqual(byLabel["list words"].execution, { kind: "process", process: "/bin/echo", args: ["one", "two words"], options: null });
  assert.deepEqual(byLabel["custom words"].execution, { kind: "custom" });
  assert.equal(byLabel["nothing to run"].execution, null);
  assert.deepEqual(await host.call("tasks.provide", ["other-type"]), []);
  // Without a type, every provider answers.
  assert.equal((await host.call("tasks.provide", [null])).length, 4);

  const resolved = await host.call("tasks.resolve", [{ type: "zoltecho", definition: { type: "zoltecho", word: "bye" }, label: "from file" }]);
  assert.equal(resolved.label, "echo bye");
  assert.deepEqual(resolved.execution, { kind: "shell", options: null, commandLine: "echo bye" });
  assert.equal(await host.call("tasks.resolve", [{ type: "unknown", definition: { type: "unknown" } }]), null);
});

test("executeTask runs through the interface; started and ended events follow the run", async () => {
  answers["tasks.execute"] = () => "run-7";
  // fetchTasks asks the interface, which asks the host's providers again.
  const provided = await host.call("tasks.provide", ["zoltecho"]);
  answers["tasks.fetch"] = () => provided;
  assert.equal(await host.call("commands.execute", ["debugTasks.runTask", "say hello"]), "say hello");
  const executed = host.of("tasks.execute").at(-1).a[0];
  assert.equal(executed.label, "say hello");
  assert.equal(executed.id, provided[0].id);

  host.notify("tasks.started", ["run-7", executed, 4242]);
  let seen = await state();
  assert.deepEqual(seen.executions, ["say hello"]);
  assert.ok(seen.events.includes("task started say hello"));
  assert.ok(seen.events.includes("task process say hello 4242"));
  host.notify("tasks.ended", ["run-7", 0]);
  seen = await state();
  assert.deepEqual(seen.executions, []);
  assert.deepEqual(seen.events.slice(-2), ["task exit say hello 0", "task ended say hello"]);
});

test("a custom execution's terminal is the extension's: it opens, writes and closes with its code", async () => {
  const tasks = await host.call("tasks.provide", ["zoltecho"]);
  const custom = tasks.find((t) => t.label === "custom words");
  // The pane may open before the extension has made its terminal.
  host.notify("terminal.ptyOpen", ["term-custom", { columns: 111, rows: 30 }]);
  await host.call("tasks.startCustom", [custom.id, "term-custom"]);
  const written = await host.next((m) => m.m === "terminal.ptyWrite" && m.a[0] === "term-custom");
  assert.equal(written.a[1], "custom task says custom\r\n");
  const exit = await host.next((m) => m.m === "terminal.ptyExit" && m.a[0] === "term-custom");
  assert.equal(exit.a[1], 3);
  assert.ok((await state()).events.includes("pty open 111"));

  await assert.rejects(host.call("tasks.startCustom", ["task-unknown", "term-x"]), /no longer known/);
  const shell = tasks.find((t) => t.label === "say hello");
  await assert.rejects(host.call("tasks.startCustom", [shell.id, "term-y"]), /has no custom execution/);
});
