// The program run with WebKit's remote inspector, for the tools that look inside the page (where its
// script's time goes, where its memory goes): the program starts with developer extras on for the main
// view (ZOLT_PAGE_INSPECTOR=1) and the inspector's server on a loopback port, a folder is opened in it
// and trusted, and the page's inspector target answers commands.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "../../tests/e2e/node_modules/ws/index.js";
import { focusWindow, press } from "../../tests/e2e/keys.mjs";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const port = 9300 + (process.pid % 500);

// The page target of the inspector: commands go to it wrapped in Target.sendMessageToTarget.
async function connect() {
  for (let i = 0; i < 150; i++) {
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      break;
    } catch {
      await sleep(200);
    }
  }
  const ws = new WebSocket(`ws://127.0.0.1:${port}/socket/1/1/WebPage`);
  const pending = new Map();
  const listeners = [];
  let outer = 0;
  let inner = 0;
  let target = null;
  let found;
  const targetFound = new Promise((r) => (found = r));
  ws.on("message", (data) => {
    const m = JSON.parse(data.toString());
    if (m.method === "Target.targetCreated") {
      target = m.params.targetInfo.targetId;
      found();
    } else if (m.method === "Target.dispatchMessageFromTarget") {
      const message = JSON.parse(m.params.message);
      if (message.id && pending.has(message.id)) {
        pending.get(message.id)(message);
        pending.delete(message.id);
      } else for (const listener of listeners) listener(message);
    }
  });
  await new Promise((r, j) => (ws.on("open", r), ws.on("error", j)));
  await targetFound;
  const send = (method, params = {}) => {
    const message = { id: ++inner, method, params };
    ws.send(JSON.stringify({ id: ++outer, method: "Target.sendMessageToTarget", params: { targetId: target, message: JSON.stringify(message) } }));
    return new Promise((r) => pending.set(message.id, r));
  };
  const evaluate = async (expression) => {
    const r = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (r.error || r.result?.wasThrown) throw new Error(JSON.stringify(r).slice(0, 500));
    return r.result.result.value;
  };
  return { send, evaluate, on: (listener) => listeners.push(listener), close: () => ws.close() };
}

// The script heap's live objects (a snapshot of the inspector's Heap domain), their sizes and counts by class.
export async function heapByClass(page) {
  const snapshot = JSON.parse((await page.send("Heap.snapshot")).result.snapshotData);
  // Nodes are [id, size, class, flags] in a flat array.
  const byClass = new Map();
  const counts = new Map();
  let heap = 0;
  for (let i = 0; i < snapshot.nodes.length; i += 4) {
    const size = snapshot.nodes[i + 1];
    const name = snapshot.nodeClassNames[snapshot.nodes[i + 2]];
    heap += size;
    byClass.set(name, (byClass.get(name) ?? 0) + size);
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return { heap, byClass, counts };
}

// A command of the program's, called by the page itself through its bridge; answers whether it succeeded.
export function invokeIn(page, command, args) {
  return page.evaluate(`(async () => {
    const bridge = window.__ZOLT_INTERNALS__;
    const r = await fetch(bridge.ipc + encodeURIComponent(${JSON.stringify(command)}), { method: "POST",
      headers: { "Content-Type": "application/json", "x-zolt-invoke-key": bridge.invokeKey },
      body: ${JSON.stringify(JSON.stringify(args))} });
    return r.ok; })()`);
}

// Starts `program` with the inspector, waits for its page, opens `root` and trusts it. `stop` ends the
// program and removes its data folder (`dataDir`).
export async function startInspected(program, root) {
  const dataDir = mkdtempSync(join(tmpdir(), "zolt-inspected-data-"));
  const child = spawn(program, [], {
    env: { ...process.env, ZOLT_DATA_DIR: dataDir, ZOLT_KEEP_PATH: "1", SHELL: "/bin/sh", ZOLT_PAGE_INSPECTOR: "1", WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: "ignore",
  });
  const stop = () => {
    child.kill("SIGKILL");
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    const page = await connect();
    const waitFor = async (expression, what, ms = 30000) => {
      for (const until = Date.now() + ms; Date.now() < until; await sleep(50)) if (await page.evaluate(expression)) return;
      throw new Error(`timed out: ${what}`);
    };
    await waitFor(`document.documentElement.dataset.zoltReady === "1"`, "the page to be ready");
    await invokeIn(page, "plugin:event|emit", { event: "app-open-path", payload: root });
    await waitFor(`!!document.querySelector(".trust-banner")`, "the trust banner");
    await page.evaluate(`[...document.querySelectorAll(".trust-banner button")].find((b) => b.textContent.includes("Trust this folder")).click(), true`);
    return { page, waitFor, stop, dataDir };
  } catch (error) {
    stop();
    throw error;
  }
}

// The terminal panes bench's word: 40 letters, typed 30 ms apart.
export async function typeLetters() {
  for (let i = 0; i < 40; i++) {
    press(String.fromCharCode(97 + (i % 26)));
    await sleep(30);
  }
}

// Opens `path` for good (a double click on its explorer row), gives its editor the keyboard, types
// the word once as a warm-up and empties the line again.
export async function openForTyping(page, waitFor, path) {
  const row = `document.querySelector(${JSON.stringify(`.zv-explorer [data-path="${path}"]`)})`;
  const pane = `[...document.querySelectorAll(".zv-editor-pane")].find((p) => p.dataset.path === ${JSON.stringify(path)})`;
  await page.evaluate(`${row}.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })), true`);
  await waitFor(`!!${pane}?.querySelector(".view-lines") && ${pane}.clientWidth > 0`, "the typing file");
  await sleep(3000);
  focusWindow();
  await page.evaluate(`${pane}?.querySelector(".monaco-editor textarea, .monaco-editor .native-edit-context")?.focus(), true`);
  press("ctrl+End", "Return");
  await typeLetters();
  press("ctrl+a", "BackSpace");
  await sleep(1500);
}
