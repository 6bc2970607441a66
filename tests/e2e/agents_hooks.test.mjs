// The agent half as a user sees it, in the real window: two pty agents launched from the status bar,
// each in its own worktree; the Claude Code one reports through its hooks as it takes a message,
// works and stops, and the Agent Activity dock follows it (state and feed) while the other pane is
// active, so the "waiting for you" toast shows; then a teammate with a memory note is launched from
// the Team view and the note reaches the brief on its command line.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { focusWindow, press, type } from "./keys.mjs";
import { startWithAgentsInTerminals, openFolder, showSideView, trustFolder, waitForPage, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;
let repo;
let record;
let hookLog;
// The session ids of the two launched agents, by engine.
const sessions = {};

function git(...args) {
  return execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", ...args], { cwd: repo, encoding: "utf8" });
}

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-agent-hooks-")));
  repo = join(scratch, "project");
  execFileSync("mkdir", [repo]);
  git("init", "--quiet", "--initial-branch=main");
  writeFileSync(join(repo, "README.md"), "# project\n");
  git("add", "-A");
  git("commit", "--quiet", "-m", "base");
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  // The pty fake agents come first on PATH; they record how they were started and, given a hooks
  // settings file, post UserPromptSubmit for each message, stay busy five seconds, then post Stop.
  process.env.PATH = `${join(fixtures, "pty-bin")}:/usr/local/bin:/usr/bin:/bin`;
  record = join(scratch, "record.json");
  hookLog = join(scratch, "hooks.log");
  process.env.FAKE_AGENT_RECORD = record;
  process.env.FAKE_AGENT_HOOK_LOG = hookLog;
  process.env.FAKE_AGENT_SUBMIT_HOOKS = "1";
  process.env.FAKE_AGENT_BUSY_SECONDS = "5";
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startWithAgentsInTerminals();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const launcher = () => browser.$("[data-launcher]");
const slotField = async (slot, field) => (await launcher()).$(`[data-slot="${slot}"] [data-field="${field}"]`);
const toasts = () => browser.execute(() => [...document.querySelectorAll(".toast .toast-message")].map((t) => t.textContent));
const agentTabs = () =>
  browser.execute(() => [...document.querySelectorAll(".tab.type-session")].filter((t) => t.querySelector(".tab-icon-agent")).map((t) => t.getAttribute("title")));
const dockState = (id) => browser.execute((id) => document.querySelector(`.zv-activity [data-list="agents"] li[data-session="${id}"] .zv-agent-state`)?.textContent ?? null, id);
const feedLines = (id) =>
  browser.execute(
    (id) => [...document.querySelectorAll(`.zv-activity [data-list="feed"] li[data-session="${id}"]`)].map((li) => `${li.dataset.kind}: ${li.querySelector("span")?.textContent}`),
    id,
  );

test("two agents from the launcher: hook reports move the dock's states and feed, and the waiting toast shows", async () => {
  await withTimeout((await browser.$('.status-bar [data-action="open-launcher"]')).click(), 10000, "opening the launcher");
  await (await launcher()).waitForDisplayed({ timeout: 10000 });
  const engines = () => browser.execute(() => [...document.querySelectorAll('[data-launcher] [data-slot="0"] select[data-field="engine"] option')].map((o) => o.value));
  await waitUntil(browser, async () => (await engines()).includes("claude") && (await engines()).includes("codex"), "the launcher does not offer the fake agents");
  await withTimeout((await (await launcher()).$('[data-preset="pair"]')).click(), 10000, "choosing the pair preset");
  await (await slotField(1, "engine")).waitForExist({ timeout: 5000 });
  await (await slotField(0, "engine")).selectByAttribute("value", "claude");
  await (await slotField(1, "engine")).selectByAttribute("value", "codex");
  await (await slotField(0, "role")).setValue("Architect");
  await (await slotField(1, "role")).setValue("Tests");
  await withTimeout((await (await launcher()).$('[data-isolation="worktree"]')).click(), 10000, "choosing one worktree per agent");
  await withTimeout((await (await launcher()).$('[data-action="launch"]')).click(), 10000, "launching");
  await (await launcher()).waitForExist({ reverse: true, timeout: 10000 });

  await waitUntil(browser, async () => (await agentTabs()).length === 2, "two agent panes did not open");
  assert.deepEqual((await agentTabs()).sort(), ["Claude Code · Architect", "Codex CLI · Tests"]);
  for (const engine of ["claude", "codex"]) {
    const id = () =>
      browser.execute((engine) => Number(document.querySelector(`.zv-session[data-kind="agent"][data-agent="${engine}"][data-state="running"] .zv-terminal`)?.dataset.sessionId ?? 0), engine);
    await waitUntil(browser, async () => (await id()) > 0, `the ${engine} agent is not running`);
    sessions[engine] = await id();
  }

  // Each runs in its own worktree.
  const listed = await pageInvoke(browser, "worktree_list", {});
  const paths = listed.value.map((w) => (w.worktree ?? w).path);
  assert.equal(paths.length, 2);
  const terminals = await pageInvoke(browser, "terminal_list", {});
  const cwds = Object.values(sessions).map((id) => terminals.value.find((t) => t.id === id)?.cwd);
  assert.deepEqual(cwds.sort(), paths.sort());

  const dock = await browser.$('.zv-activity[data-view="activity"]');
  await dock.waitForDisplayed({ timeout: 10000 });
  const claude = sessions.claude;
  // Claude Code was given the hooks; it reports nothing until it gets a message.
  await waitUntil(browser, async () => (await dockState(claude)) !== null, "the dock does not list the Claude Code agent");

  // The other pane is the active one while Claude Code works, so its stop is worth a toast.
  await withTimeout((await browser.$('.tab.type-session[title="Codex CLI · Tests"]')).click(), 10000, "activating the Codex CLI pane");
  const sent = await pageInvoke(browser, "terminal_write", { id: claude, data: "Fix the build\r" });
  assert.equal(sent.ok, true, JSON.stringify(sent.value));

  await waitUntil(browser, async () => (await dockState(claude)) === "Working", "the dock does not show Claude Code working", 15000);
  await waitUntil(browser, async () => (await feedLines(claude)).includes("message: Claude Code · Architect was asked: Fix the build"), "the feed does not show the message");
  // The report, not only the agent's output, holds it working.
  const hook = async () => (await pageInvoke(browser, "terminal_list", {})).value.find((t) => t.id === claude)?.hook;
  assert.equal((await hook())?.state, "working");
  assert.equal(await dockState(claude), "Working");
  await waitUntil(browser, async () => (await dockState(claude)) === "Waiting for you", "the dock does not show Claude Code waiting", 20000);
  // Its pane's header line says the same as the dock.
  const inPane = () =>
    browser.execute((id) => {
      const paneId = document.querySelector(`.zv-session[data-kind="agent"] .zv-terminal[data-session-id="${id}"]`)?.closest("[data-pane-id]")?.dataset.paneId;
      return [document.querySelector(`[data-pane-header="${paneId}"] [data-agent-state]`)?.textContent ?? null];
    }, claude);
  await waitUntil(browser, async () => (await inPane()).every((t) => t === "Waiting for you"), async () => `the pane shows ${JSON.stringify(await inPane())}`);
  await waitUntil(browser, async () => (await feedLines(claude)).some((l) => l.startsWith("result: Claude Code · Architect finished")), "the feed does not show the stop");
  assert.equal((await hook())?.event, "Stop");
  await waitUntil(browser, async () => (await toasts()).includes("Claude Code · Architect is waiting for you"), "no waiting toast");
  assert.deepEqual(readFileSync(hookLog, "utf8").trim().split("\n"), ["UserPromptSubmit 200", "Stop 200"]);
  // Codex CLI gets no hooks; the dock still reads its state from its output.
  assert.ok(["Waiting for you", "Idle", "Working"].includes(await dockState(sessions.codex)));
});

test("no waiting toast for the agent whose pane the user is looking at", async (t) => {
  const claude = sessions.claude;
  assert.ok(claude, "the first test did not start the agents");
  await withTimeout((await browser.$('.tab.type-session[title="Claude Code · Architect"]')).click(), 10000, "activating the Claude Code pane");
  if (!(await browser.execute(() => document.hasFocus()))) return t.skip("the window does not have the focus under this X server");
  const shown = async () => (await toasts()).filter((m) => m === "Claude Code · Architect is waiting for you").length;
  // The first turn's toast leaves by itself after a few seconds.
  await waitUntil(browser, async () => (await shown()) === 0, "the earlier toast stays");
  const events = async () => (await pageInvoke(browser, "terminal_list", {})).value.find((s) => s.id === claude)?.hook?.events ?? 0;
  const reported = await events();
  // Typed into the pane with real key presses, as the user does while looking at it.
  await withTimeout((await browser.$(`.zv-terminal[data-session-id="${claude}"]`)).click(), 10000, "clicking into the Claude Code pane");
  focusWindow();
  type("Add a test");
  press("Return");
  await waitUntil(browser, async () => (await dockState(claude)) === "Working", "the dock does not show Claude Code working again", 15000);
  await waitUntil(browser, async () => (await feedLines(claude)).includes("message: Claude Code · Architect was asked: Add a test"), "the typed message did not reach the agent");
  await waitUntil(browser, async () => (await events()) === reported + 2, "Claude Code did not report its second turn", 20000);
  // The dock turns to waiting in the same pass that decides on the toast.
  await waitUntil(browser, async () => (await dockState(claude)) === "Waiting for you", "the dock does not show Claude Code waiting again");
  assert.equal(await shown(), 0, "a toast for the agent in the active pane");
});

test("a teammate's memory note reaches the brief it is launched with", async () => {
  const saved = await pageInvoke(browser, "roster_save", {
    teammate: { name: "Builder", role: "Build", engine: "claude", brief: "Keep the build green.", folder: "", model: "" },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved.value));
  const id = saved.value.id;
  const note = await pageInvoke(browser, "memory_add", { scope: "agent", scopeId: String(id), kind: "verified", text: "The tests run with ctest." });
  assert.equal(note.ok, true, JSON.stringify(note.value));

  rmSync(record, { force: true });
  await showSideView(browser, "Team");
  const row = await browser.$('.tm-view .tm-item[data-name="Builder"]');
  await row.waitForExist({ timeout: 15000, timeoutMsg: "the teammate is not listed" });
  await withTimeout((await row.$('button[aria-label="Launch"]')).click(), 10000, "launching the teammate");
  await waitUntil(browser, async () => existsSync(record), "the teammate's agent did not start");
  let started;
  await waitUntil(browser, async () => {
    try {
      started = JSON.parse(readFileSync(record, "utf8"));
      return true;
    } catch {
      return false;
    }
  }, "the start record is unreadable");
  // Claude Code takes the brief as an appended system prompt: the teammate's brief, then its memory.
  const brief = started.args.find((a) => a.startsWith("--append-system-prompt="));
  assert.ok(brief, `no brief argument: ${JSON.stringify(started.args)}`);
  assert.ok(brief.startsWith("--append-system-prompt=Keep the build green.\n\nMemory from ZOLTMIRVA"), brief);
  assert.ok(brief.split("\n").includes("- [teammate] The tests run with ctest."), brief);
  assert.equal(started.program, join(fixtures, "pty-bin", "claude"));
  assert.deepEqual(started.cwd, repo);
  // It runs in a pane of its own, named after the teammate.
  await waitUntil(browser, async () => (await agentTabs()).includes("Builder · Build"), "no pane for the teammate");
});
