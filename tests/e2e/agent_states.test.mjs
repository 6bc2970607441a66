// One state per agent, the same in every place of the real window: a Codex in its terminal that shows
// its working line (and sends no hooks) and a Claude Code chat that asks permission read alike in
// their pane's header, their row of the Agent Activity dock, the dock's counts, its feed and the
// composer under the pane.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, cpSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { paneHeaderSelector } from "./launch_agent.mjs";
import { openFolder, setField, trustFolder, waitForPage, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-agent-states-")));
  const repo = join(scratch, "project");
  mkdirSync(repo);
  const git = (...args) => execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", ...args], { cwd: repo });
  git("init", "--quiet", "--initial-branch=main");
  writeFileSync(join(repo, "README.md"), "# project\n");
  git("add", "-A");
  git("commit", "--quiet", "-m", "base");
  // Codex is the terminal stand-in, Claude Code the chat one.
  const bin = join(scratch, "bin");
  mkdirSync(bin);
  for (const [name, target] of [["codex", join(fixtures, "pty-bin", "codex")], ["claude", join(fixtures, "chat-bin", "claude")]]) {
    writeFileSync(join(bin, name), `#!/bin/sh\nexec ${JSON.stringify(target)} "$@"\n`);
    chmodSync(join(bin, name), 0o755);
  }
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  delete process.env.CLAUDE_CONFIG_DIR;
  delete process.env.CODEX_HOME;
  process.env.PATH = `${bin}:/usr/local/bin:/usr/bin:/bin`;
  // The Codex terminal opens on its working line ("• Working (4s • esc to interrupt)") and stays there.
  process.env.FAKE_AGENT_SCREEN = "busy";
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  const set = await pageInvoke(browser, "settings_set_user", { key: "agents.codexView", value: "terminal" });
  assert.equal(set.ok, true, JSON.stringify(set));
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  delete process.env.FAKE_AGENT_SCREEN;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function launch(engine, pane) {
  await withTimeout((await browser.$('.status-bar [data-action="open-launcher"]')).click(), 10000, "opening the launcher");
  const launcher = await browser.$("[data-launcher]");
  await launcher.waitForDisplayed({ timeout: 10000 });
  const engines = () => browser.execute(() => [...document.querySelectorAll('[data-launcher] [data-slot="0"] select[data-field="engine"] option')].map((o) => o.value));
  await waitUntil(browser, async () => (await engines()).includes(engine), `the launcher does not offer ${engine}`);
  await withTimeout((await launcher.$('[data-preset="solo"]')).click(), 10000, "choosing one agent");
  await (await launcher.$('[data-slot="0"] [data-field="engine"]')).selectByAttribute("value", engine);
  const shared = await launcher.$('[data-isolation="shared"]');
  if (await shared.isExisting()) await withTimeout(shared.click(), 10000, "choosing the shared checkout");
  await withTimeout((await launcher.$('[data-action="launch"]')).click(), 10000, "launching");
  await launcher.waitForExist({ reverse: true, timeout: 10000 });
  await (await browser.$(pane)).waitForExist({ timeout: 15000 });
}

// Everything the window shows of one agent's state: [state, label] of the pane's header line (its
// tab row) and of its dock row, and the feed kinds of that agent.
const shown = (pane, sessionId) =>
  browser.execute(
    (pane, id) => {
      const read = (el) => (el ? [el.dataset.agentState ?? null, el.textContent.trim()] : null);
      const root = document.querySelector(pane);
      const paneId = root?.closest("[data-pane-id]")?.dataset.paneId;
      return {
        header: read(document.querySelector(`[data-pane-header="${paneId}"] [data-agent-state]`)),
        dock: read(document.querySelector(`.zv-activity [data-list="agents"] li[data-session="${id}"] .zv-agent-state`)),
        feed: [...document.querySelectorAll(`.zv-activity [data-list="feed"] li[data-session="${id}"]`)].map((li) => li.dataset.kind),
      };
    },
    pane,
    sessionId,
  );

const counts = () =>
  browser.execute(() =>
    Object.fromEntries(
      ["working", "waiting", "ready"].map((k) => {
        const cell = document.querySelector(`.zv-activity [data-count="${k}"]`);
        return [k, [Number(cell?.querySelector("strong")?.textContent), cell?.querySelector("span")?.textContent]];
      }),
    ),
  );

const agrees = (seen, state, label) =>
  [seen.header, seen.dock].every((place) => place && place[0] === state && place[1] === label);

const codexPane = '.zv-session[data-agent="codex"]';
const chatPane = '.zv-chat[data-agent="claude"]';
let codexId = null;

test("a Codex terminal on its working line reads Working everywhere, long after its last output", async () => {
  await (await browser.$('.zv-activity[data-view="activity"]')).waitForDisplayed({ timeout: 10000 });
  await launch("codex", codexPane);
  await waitUntil(browser, () => browser.execute((p) => !!document.querySelector(`${p}[data-state="running"] .zv-terminal[data-session-id]`), codexPane), "the Codex terminal did not start");
  codexId = await browser.execute((p) => Number(document.querySelector(`${p} .zv-terminal[data-session-id]`).dataset.sessionId), codexPane);

  // The back end reads the working line off the screen.
  const listed = async () => (await pageInvoke(browser, "terminal_list", {})).value.find((t) => t.id === codexId);
  await waitUntil(browser, async () => (await listed())?.screen?.state === "busy", async () => `the session list does not read the working line: ${JSON.stringify(await listed())}`);
  // Past the time in which fresh output alone counts as work: only the screen says it works now.
  await waitUntil(browser, async () => {
    const own = (await listed())?.lastOwnOutputMs ?? null;
    return own === null || Date.now() - own > 3000;
  }, "the Codex terminal keeps writing");
  await waitUntil(browser, async () => agrees(await shown(codexPane, codexId), "working", "Working"), async () => `the places disagree: ${JSON.stringify(await shown(codexPane, codexId))}`);
  const seen = await shown(codexPane, codexId);
  assert.deepEqual(seen.feed.filter((k) => k === "work").length, 1, JSON.stringify(seen.feed));
  const counted = await counts();
  assert.deepEqual(counted.working, [1, "Working"]);
  assert.deepEqual(counted.ready, [0, "Idle"]);
});

test("a chat agent asking permission reads Waiting for you everywhere and shows in the feed", async () => {
  await launch("claude", chatPane);
  await waitUntil(browser, () => browser.execute((p) => document.querySelector(p)?.dataset.chatState === "idle", chatPane), "the chat did not become ready", 30000);
  const chatId = await browser.execute((p) => Number(document.querySelector(p)?.dataset.sessionId), chatPane);
  assert.ok(chatId > 0 && chatId !== codexId);
  // Fresh, asked nothing: what it printed at its start is no answer to read.
  await waitUntil(browser, async () => agrees(await shown(chatPane, chatId), "idle", "Idle"), async () => `a fresh chat: ${JSON.stringify(await shown(chatPane, chatId))}`);

  // Working on a message, then stopped on a permission question.
  await setField(browser, `${chatPane} [data-chat-input]`, "please write a note");
  await withTimeout((await browser.$(`${chatPane} [data-action="chat-send"]`)).click(), 10000, "sending");
  await (await browser.$(`${chatPane} [data-chat-question]`)).waitForExist({ timeout: 15000 });
  await waitUntil(browser, () => browser.execute((p) => document.querySelector(p)?.dataset.chatState === "needsAnswer", chatPane), "the chat does not wait for the answer");
  await waitUntil(browser, async () => agrees(await shown(chatPane, chatId), "waiting", "Waiting for you"), async () => `the places disagree: ${JSON.stringify(await shown(chatPane, chatId))}`);
  await waitUntil(browser, async () => (await shown(chatPane, chatId)).feed.includes("question"), async () => `no question in the feed: ${JSON.stringify(await shown(chatPane, chatId))}`);
  // The Codex terminal still works: one of each in the counts.
  await waitUntil(browser, async () => {
    const c = await counts();
    return c.working[0] === 1 && c.waiting[0] === 1 && c.ready[0] === 0;
  }, async () => `the counts: ${JSON.stringify(await counts())}`);
  assert.ok(agrees(await shown(codexPane, codexId), "working", "Working"));

  // Allowed: it works again, then its answer waits to be read.
  const allow = await browser.$(`${chatPane} [data-chat-question] [data-action="chat-allow"]`);
  await allow.waitForClickable({ timeout: 10000 });
  await withTimeout(allow.click(), 10000, "allowing");
  await waitUntil(browser, () => browser.execute((p) => document.querySelector(p)?.dataset.chatState === "idle", chatPane), "the chat did not finish its turn");
  await waitUntil(browser, async () => agrees(await shown(chatPane, chatId), "waiting", "Waiting for you"), async () => `after the turn: ${JSON.stringify(await shown(chatPane, chatId))}`);
  await waitUntil(browser, async () => (await shown(chatPane, chatId)).feed[0] === "result", async () => `the feed: ${JSON.stringify(await shown(chatPane, chatId))}`);
});

// The composer's Interrupt presses Esc in the Codex terminal: its working line goes, its prompt is back,
// and every place stops saying it works.
test("an interrupted agent stops reading Working everywhere", async () => {
  assert.ok(codexId, "needs the Codex terminal of the first test");
  assert.ok(agrees(await shown(codexPane, codexId), "working", "Working"));
  const interrupt = await browser.$(`${await paneHeaderSelector(browser, codexPane)} [data-action="interrupt-agent"]`);
  await interrupt.waitForExist({ timeout: 10000 });
  await withTimeout(browser.execute((el) => el.click(), interrupt), 10000, "interrupting");
  const listed = async () => (await pageInvoke(browser, "terminal_list", {})).value.find((t) => t.id === codexId);
  await waitUntil(browser, async () => (await listed())?.screen?.state === "prompt", async () => `the prompt is not back: ${JSON.stringify(await listed())}`);
  // The user's key is the last word (the redraw that follows it is its echo, not an answer): Idle.
  await waitUntil(browser, async () => agrees(await shown(codexPane, codexId), "idle", "Idle"), async () => `after the interrupt: ${JSON.stringify(await shown(codexPane, codexId))}`);
  await waitUntil(browser, async () => (await counts()).working[0] === 0, async () => `the counts: ${JSON.stringify(await counts())}`);
  await browser.saveScreenshot(join(tmpdir(), "zolt-agent-states-interrupted.png")).catch(() => {});
});

// A fresh Codex chat reads as a fresh Claude Code chat does.
test("a fresh Codex chat reads Idle, as a fresh Claude Code chat", async () => {
  const set = await pageInvoke(browser, "settings_set_user", { key: "agents.codexView", value: "chat" });
  assert.equal(set.ok, true, JSON.stringify(set));
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await (await browser.$('.zv-activity[data-view="activity"]')).waitForDisplayed({ timeout: 10000 });
  const codexChat = '.zv-chat[data-agent="codex"]';
  await launch("codex", codexChat);
  await waitUntil(browser, () => browser.execute((p) => Number(document.querySelector(p)?.dataset.sessionId) > 0, codexChat), "the Codex chat did not start", 30000);
  const id = await browser.execute((p) => Number(document.querySelector(p)?.dataset.sessionId), codexChat);
  await waitUntil(browser, async () => agrees(await shown(codexChat, id), "idle", "Idle"), async () => `a fresh Codex chat: ${JSON.stringify(await shown(codexChat, id))}`);
});
