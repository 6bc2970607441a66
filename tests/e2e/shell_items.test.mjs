// Items of the window's frame, worked as a user works them: each entry of the Explorer's row menu that
// hands an entry to another part ("Send to Agent", "Open in Integrated Terminal", "Find in Folder…"),
// the status bar's stream-mode switch, the language server's state beside the language mode when the
// server fails its start, and the agent's message box keeping the keyboard after Send Now.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { focusWindow, press, type } from "./keys.mjs";
import { openFolder, showSideView, treeRow, trustFolder, waitForPage, waitUntil } from "./views.mjs";
import { agentComposer, clickWhenReady, launchFakeClaude } from "./launch_agent.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;
let repo;
let inputLog;

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-shell-items-")));
  repo = join(scratch, "project");
  mkdirSync(join(repo, "docs"), { recursive: true });
  mkdirSync(join(repo, "src"), { recursive: true });
  writeFileSync(join(repo, "docs", "guide.md"), "# guide\n");
  writeFileSync(join(repo, "src", "app.ts"), "export const answer: number = 42;\n");
  const git = (...args) => execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", ...args], { cwd: repo });
  git("init", "--quiet", "--initial-branch=main");
  git("add", "-A");
  git("commit", "--quiet", "-m", "base");
  // A TypeScript server that cannot find a TypeScript to use: it says so and ends, as the real one does.
  const bin = join(scratch, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "typescript-language-server"), "#!/bin/sh\necho 'Could not find a valid TypeScript installation.' >&2\nexit 1\n");
  chmodSync(join(bin, "typescript-language-server"), 0o755);
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  process.env.PATH = `${bin}:${join(fixtures, "pty-bin")}:/usr/local/bin:/usr/bin:/bin`;
  inputLog = join(scratch, "input.log");
  process.env.FAKE_AGENT_INPUT_LOG = inputLog;
  process.env.FAKE_AGENT_BUSY_SECONDS = "1";
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  // The message box under test is the terminal view's; Claude Code opens as a chat unless told otherwise.
  await pageInvoke(browser, "settings_set_user", { key: "agents.claudeView", value: "terminal" });
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const received = () => (existsSync(inputLog) ? readFileSync(inputLog, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l).text) : []);
const composer = agentComposer;
const input = `${composer} [data-composer-input]`;

const click = (selector, what) => clickWhenReady(browser, selector, what);

// The Explorer's row of an entry, its folder opened first when it is closed.
async function entryRow(path) {
  await showSideView(browser, "Explorer");
  const folder = path.slice(0, path.lastIndexOf("/"));
  if (folder !== repo) {
    const expanded = await browser.execute((f) => document.querySelector(`.zv-explorer [data-path="${f}"]`)?.getAttribute("aria-expanded"), folder);
    if (expanded !== "true") await withTimeout((await treeRow(browser, folder)).click(), 10000, `opening ${folder}`);
  }
  return treeRow(browser, path);
}

// Opens the Explorer's menu of an entry and chooses an item by its label.
async function chooseInRowMenu(path, label) {
  await entryRow(path);
  await browser.execute((path) => {
    const row = document.querySelector(`.zv-explorer [data-path="${path}"]`);
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 4 }));
  }, path);
  await waitUntil(browser, () => browser.execute(() => !!document.querySelector(".zv-menu[role=menu]")), `no menu for ${path}`);
  const labels = await browser.execute(() => [...document.querySelectorAll(".zv-menu [role=menuitem]")].map((i) => i.textContent));
  for (const wanted of ["Send to Agent", "Open in Integrated Terminal", "Find in Folder…", "Copy Path", "Copy Relative Path"]) {
    assert.ok(labels.includes(wanted), `the menu lacks ${wanted}: ${labels.join(", ")}`);
  }
  const chosen = await browser.execute((label) => {
    const item = [...document.querySelectorAll(".zv-menu [role=menuitem]")].find((i) => i.textContent === label);
    item?.click();
    return !!item;
  }, label);
  assert.ok(chosen, `no menu item ${label}`);
}

async function launchAgent() {
  await launchFakeClaude(browser);
  await waitUntil(browser, () => browser.execute((c) => document.querySelector(`${c} [data-screen]`)?.dataset.screen === "prompt", composer), "the agent's prompt is not seen", 30000);
}

const boxText = () => browser.execute((s) => document.querySelector(s)?.value ?? null, input);
const keyboardInBox = () => browser.execute((s) => document.activeElement === document.querySelector(s), input);

test("the status bar's stream-mode switch turns stream mode on and off", async () => {
  const item = '.status-bar [data-status="stream-mode"]';
  const shown = () => browser.execute((s) => document.querySelector(s)?.textContent ?? null, item);
  const stored = async () => (await pageInvoke(browser, "settings_get_user", {})).value?.["stream.hideWork"] ?? false;
  assert.equal(await shown(), "Stream Mode: Off");
  // In the status bar, just before the auto-save switch.
  const next = await browser.execute((s) => document.querySelector(s)?.nextElementSibling?.textContent ?? null, item);
  assert.match(next, /^Auto Save: /);
  await browser.execute((s) => document.querySelector(s).click(), item);
  await waitUntil(browser, async () => (await shown()) === "Stream Mode: On" && (await stored()) === true, "stream mode did not turn on");
  await browser.execute((s) => document.querySelector(s).click(), item);
  await waitUntil(browser, async () => (await shown()) === "Stream Mode: Off" && (await stored()) === false, "stream mode did not turn off");
});

test("a language server that fails its start shows its state beside the language mode, with a notice", async () => {
  const path = join(repo, "src", "app.ts");
  await withTimeout((await entryRow(path)).click(), 10000, "opening app.ts");
  const item = '.status-bar [data-status="language-server"]';
  const state = () => browser.execute((s) => {
    const el = document.querySelector(s);
    return el ? { state: el.dataset.state, server: el.dataset.server, text: el.textContent, title: el.title } : null;
  }, item);
  await waitUntil(browser, async () => (await state())?.state === "failed", async () => `the server's state is ${JSON.stringify(await state())}`, 30000);
  const shown = await state();
  assert.equal(shown.server, "typescript");
  assert.match(shown.text, /failed/);
  assert.match(shown.title, /exited with code 1/);
  // Beside the language mode it serves.
  const mode = await browser.execute((s) => {
    const before = document.querySelector(s).previousElementSibling;
    return before?.dataset.status === "language" && before.closest(".status-bar") ? before.textContent : null;
  }, item);
  assert.equal(mode, "TypeScript");
  // The status bar's items in their order, left to right (the session counts show only while
  // something runs).
  const order = await browser.execute(() => {
    const items = [...document.querySelectorAll(".status-bar .status-item")];
    const at = (s) => items.findIndex((el) => el.matches(s));
    return ["[data-status=problems]", "[data-status=sessions]", "[data-status=position]", "[data-status=language]", "[data-status=machine]",
      "[data-status=stream-mode]", "[data-status=auto-save]", "[data-voice=dictation]"].map(at);
  });
  const shownOrder = order.filter((i, n) => n !== 1 || i >= 0);
  assert.ok(shownOrder.every((i) => i >= 0), `an item is missing: ${JSON.stringify(order)}`);
  assert.deepEqual([...shownOrder].sort((a, b) => a - b), shownOrder, `out of order: ${JSON.stringify(order)}`);
  const toasts = () => browser.execute(() => [...document.querySelectorAll(".toast-message")].map((t) => t.textContent));
  await waitUntil(browser, async () => (await toasts()).some((t) => /TypeScript \/ JavaScript could not start: exited with code 1\./.test(t)), async () => `no notice: ${JSON.stringify(await toasts())}`);
  // The item leads to the server's log, which holds what the server said.
  await browser.execute((s) => document.querySelector(s).click(), item);
  await waitUntil(
    browser,
    () => browser.execute(() => /Could not find a valid TypeScript installation/.test(document.querySelector(".zv-output-lines")?.textContent ?? "")),
    "the Output pane does not show the server's log",
  );
});

test("the Explorer opens a terminal in a folder and searches in it", async () => {
  const docs = join(repo, "docs");
  const before = new Set(((await pageInvoke(browser, "terminal_list", {})).value ?? []).map((t) => t.id));
  await chooseInRowMenu(docs, "Open in Integrated Terminal");
  const opened = async () => ((await pageInvoke(browser, "terminal_list", {})).value ?? []).filter((t) => !before.has(t.id) && t.running);
  await waitUntil(browser, async () => (await opened()).length === 1, async () => `terminals: ${JSON.stringify(await opened())}`, 20000);
  assert.equal((await opened())[0].cwd, docs);

  await chooseInRowMenu(docs, "Find in Folder…");
  await waitUntil(browser, () => browser.execute(() => !!document.querySelector('aside.side-bar[aria-label="Search"]')), "the Search view did not come forward");
  await waitUntil(
    browser,
    () => browser.execute(() => document.querySelector('[aria-label="files to include"]')?.value === "docs/**"),
    "the search is not limited to the folder",
  );
});

test("Send to Agent puts the paths into the agent's message box, which keeps the keyboard", async () => {
  await launchAgent();
  await chooseInRowMenu(join(repo, "src", "app.ts"), "Send to Agent");
  await waitUntil(browser, async () => (await boxText()) === "src/app.ts ", async () => `the box holds ${JSON.stringify(await boxText())}`);
  await waitUntil(browser, keyboardInBox, "the message box does not have the keyboard");
  // Typed keys go on in the box, not into the agent's terminal.
  focusWindow();
  type("explain");
  await waitUntil(browser, async () => (await boxText()) === "src/app.ts explain", async () => `the box holds ${JSON.stringify(await boxText())}`);
  assert.deepEqual(received(), []);
});

test("after Send Now the keyboard stays in the message box, which does not move when the history appears", async () => {
  const boxTop = () => browser.execute((s) => document.querySelector(s).getBoundingClientRect().top, input);
  const historyShown = () => browser.execute((c) => !!document.querySelector(`${c} [data-list="history"]`), composer);
  assert.equal(await historyShown(), false);
  // The user works in the other terminal, then clicks into the agent's message box: the agent's pane
  // becomes the active one, and the keyboard must stay where the user clicked.
  await click('.zv-session[data-kind="shell"] .zv-terminal', "working in the shell");
  await waitUntil(
    browser,
    () => browser.execute(() => !!document.activeElement?.closest('.zv-session[data-kind="shell"]')),
    "the shell's terminal did not take the keyboard",
  );
  await click(input, "clicking into the message box");
  focusWindow();
  type(" now");
  await waitUntil(browser, async () => (await boxText()) === "src/app.ts explain now", async () => `the box holds ${JSON.stringify(await boxText())}`);
  const top = await boxTop();
  press("ctrl+Return");
  await waitUntil(browser, async () => received().length === 1, "the message did not reach the agent", 20000);
  assert.equal(received()[0], "src/app.ts explain now");
  await waitUntil(browser, historyShown, "the sent message is not in the history");
  assert.equal(await boxTop(), top, "the message box moved when the history appeared");
  await waitUntil(browser, keyboardInBox, "the keyboard left the message box after Send Now");
  focusWindow();
  type("next");
  await waitUntil(browser, async () => (await boxText()) === "next", async () => `the box holds ${JSON.stringify(await boxText())}`);
  assert.equal(received().length, 1);
});
