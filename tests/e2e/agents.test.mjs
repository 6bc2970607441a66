// Agents from the interface in the real window: the launcher opened from the status bar offers the
// engines found on PATH (small fake agent programs), launches two agents at once, one git worktree
// each, into two session panes, and the Agent Activity dock lists them; a switched-off engine is left
// out with a warning; the Accounts menu lists the engines' sign-in state.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { startWithAgentsInTerminals, answerDialog, openFolder, showSideView, trustFolder, waitForPage, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;
let repo;
// Whether this build's back end starts agents (agent_launch), and the first test's two agents.
let launched = false;
let agentIds = [];

function git(...args) {
  return execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", ...args], { cwd: repo, encoding: "utf8" });
}

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-agents-")));
  repo = join(scratch, "project");
  execFileSync("mkdir", [repo]);
  git("init", "--quiet", "--initial-branch=main");
  writeFileSync(join(repo, "README.md"), "# project\n");
  git("add", "-A");
  git("commit", "--quiet", "-m", "base");
  // Signed in to Claude Code by its credential file; not to Codex.
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  rmSync(join(home, ".codex"), { recursive: true, force: true });
  process.env.HOME = home;
  // Only the two fake agents of this test can be found.
  process.env.PATH = `${join(fixtures, "e2e-bin")}:/usr/local/bin:/usr/bin:/bin`;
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

async function openLauncherFromStatusBar() {
  await withTimeout((await browser.$('.status-bar [data-action="open-launcher"]')).click(), 10000, "opening the launcher");
  await (await launcher()).waitForDisplayed({ timeout: 10000 });
  // The engines are found by the one detection at start.
  await waitUntil(browser, async () => (await optionValues(0)).length > 0, "the launcher lists no engine");
}

const optionValues = (slot) =>
  browser.execute(
    (slot) => [...(document.querySelectorAll(`[data-launcher] [data-slot="${slot}"] select[data-field="engine"] option`) ?? [])].map((o) => o.value),
    slot,
  );

async function slotField(slot, field) {
  return (await launcher()).$(`[data-slot="${slot}"] [data-field="${field}"]`);
}

const toasts = () => browser.execute(() => [...document.querySelectorAll(".toast .toast-message")].map((t) => t.textContent));

test("two agents launched from the status bar open side by side, each in its own worktree, and the Activity dock lists them", async (t) => {
  await openLauncherFromStatusBar();
  assert.deepEqual(await optionValues(0), ["claude", "codex"]);
  const isolation = await browser.execute(() => [...document.querySelectorAll("[data-launcher] fieldset label")].map((l) => l.textContent));
  assert.deepEqual(isolation, ["One git worktree per agent", "Shared checkout"]);

  await withTimeout((await (await launcher()).$('[data-preset="pair"]')).click(), 10000, "choosing the pair preset");
  await (await slotField(1, "engine")).waitForExist({ timeout: 5000 });
  await (await slotField(1, "engine")).selectByAttribute("value", "codex");
  await (await slotField(0, "role")).setValue("Architect");
  await (await slotField(1, "role")).setValue("Tests");
  await withTimeout((await (await launcher()).$('[data-isolation="worktree"]')).click(), 10000, "choosing worktrees");
  const button = await (await launcher()).$('[data-action="launch"]');
  assert.equal(await button.getText(), "Launch 2 Agents");
  await withTimeout(button.click(), 10000, "launching");
  await (await launcher()).waitForExist({ reverse: true, timeout: 10000 });

  // Two agent panes titled name · role, their tabs drawing the agent icon.
  const tabTitles = () =>
    browser.execute(() => [...document.querySelectorAll(".tab.type-session")].filter((t) => t.querySelector(".tab-icon-agent")).map((t) => t.getAttribute("title")));
  await waitUntil(browser, async () => (await tabTitles()).length === 2, "two agent tabs did not open");
  assert.deepEqual((await tabTitles()).sort(), ["Claude Code · Architect", "Codex CLI · Tests"]);

  // Each agent got a worktree of its own in one mission, the first one's.
  const listed = await pageInvoke(browser, "worktree_list", {});
  assert.equal(listed.ok, true, JSON.stringify(listed.value));
  const rows = listed.value.map((w) => w.worktree ?? w);
  assert.deepEqual(rows.map((w) => w.owner).sort(), ["Claude Code", "Codex CLI"]);
  assert.equal(new Set(rows.map((w) => w.missionId)).size, 1);

  const panesIn = (state) => browser.execute((state) => document.querySelectorAll(`.zv-session[data-kind="agent"][data-state="${state}"]`).length, state);
  // A lost registration of the launch command must fail here, not pass as a skip.
  const probe = await pageInvoke(browser, "agent_launch", {});
  assert.doesNotMatch(JSON.stringify(probe.value ?? probe.failed ?? ""), /Command agent_launch not found/);
  launched = true;

  // Both agents run: the green dot on each tab, the fake agent's banner on each screen, each in its worktree.
  const running = () => browser.execute(() => document.querySelectorAll(".tab.type-session .tab-running").length);
  await waitUntil(browser, async () => (await running()) === 2 && (await panesIn("running")) === 2, "the two agents are not running");
  const ids = await browser.execute(() => [...document.querySelectorAll('.zv-session[data-kind="agent"] .zv-terminal[data-session-id]')].map((t) => Number(t.dataset.sessionId)));
  assert.equal(ids.length, 2);
  agentIds = ids;
  const banners = async () => {
    const lines = [];
    for (const id of ids) {
      const screen = await pageInvoke(browser, "terminal_screen", { id });
      lines.push(screen.ok ? screen.value.find((l) => /^fake (claude|codex) agent in/.test(l)) ?? "" : "");
    }
    return lines;
  };
  await waitUntil(browser, async () => (await banners()).every(Boolean), "the agents did not start");
  const worktreePaths = rows.map((w) => w.path).sort();
  assert.deepEqual((await banners()).map((l) => l.replace(/^fake \w+ agent in /, "")).sort(), worktreePaths);

  // The dock lists both, counts them and has their starts in its feed.
  const dock = await browser.$('.zv-activity[data-view="activity"]');
  await dock.waitForDisplayed({ timeout: 10000 });
  const dockAgents = () => browser.execute(() => [...document.querySelectorAll('.zv-activity [data-list="agents"] li .zv-link')].map((b) => b.textContent));
  await waitUntil(browser, async () => (await dockAgents()).length === 2, "the dock does not list two agents");
  assert.deepEqual((await dockAgents()).sort(), ["Claude Code · Architect", "Codex CLI · Tests"]);
  const counted = () =>
    browser.execute(() => ["working", "waiting", "ready"].map((k) => Number(document.querySelector(`.zv-activity [data-count="${k}"] strong`)?.textContent)));
  await waitUntil(browser, async () => (await counted()).reduce((a, b) => a + b, 0) === 2, "the counts do not add up to two agents");
  const started = () => browser.execute(() => document.querySelectorAll('.zv-activity [data-list="feed"] [data-kind="start"]').length);
  await waitUntil(browser, async () => (await started()) === 2, "the feed does not show two starts");
});

test("an agent pane closed with its agent kept running opens again from the dock on the same terminal", async (t) => {
  assert.ok(launched, "the agents of the first case never started");
  const tab = await browser.$('.tab.type-session[title="Claude Code · Architect"]');
  const id = await browser.execute(
    () => Number(document.querySelector('.zv-session[data-kind="agent"][data-agent="claude"] .zv-terminal')?.dataset.sessionId),
  );
  assert.ok(agentIds.includes(id));
  await withTimeout((await tab.$(".tab-close")).click(), 10000, "closing the pane");
  await answerDialog(browser, "Keep Running");
  await tab.waitForExist({ reverse: true, timeout: 10000 });

  // Still running and listed under its pane's name; a click opens it again, attached.
  const row = await browser.$(`.zv-activity [data-list="agents"] li[data-session="${id}"] .zv-link`);
  await waitUntil(browser, async () => (await row.getProperty("textContent")) === "Claude Code · Architect", "the dock forgot the agent's name");
  await withTimeout(row.click(), 10000, "opening the agent again");
  const pane = await browser.$(`.zv-session[data-kind="agent"][data-state="running"] .zv-terminal[data-session-id="${id}"]`);
  await pane.waitForExist({ timeout: 15000 });
  await (await browser.$('.tab.type-session[title="Claude Code · Architect"]')).waitForExist({ timeout: 10000 });
  const list = await pageInvoke(browser, "terminal_list", {});
  assert.equal(list.value.filter((s) => s.kind === "agent" && s.running).length, 2);
});

test("an engine switched off in Extensions is left out with a warning", async () => {
  await showSideView(browser, "Extensions");
  const codex = await browser.$('.zv-view[data-view="extensions"] .zv-engine[data-engine="codex"]');
  await codex.waitForExist({ timeout: 30000 });
  await withTimeout((await codex.$('[data-action="disable"]')).click(), 10000, "switching Codex CLI off");
  await waitUntil(browser, async () => (await codex.getAttribute("data-disabled")) === "1", "Codex CLI is not shown switched off");
  const saved = await pageInvoke(browser, "prefs_get", { key: "extensions.disabled" });
  assert.deepEqual(saved.value, ["agent:codex"]);
  const before = await browser.execute(() => document.querySelectorAll(".tab.type-session").length);
  await openLauncherFromStatusBar();
  await (await slotField(0, "engine")).selectByAttribute("value", "codex");
  await withTimeout((await (await launcher()).$('[data-action="launch"]')).click(), 10000, "launching");
  await waitUntil(browser, async () => (await toasts()).includes("Codex CLI is disabled in Extensions: not started."), "no warning about Codex CLI");
  assert.equal(await browser.execute(() => document.querySelectorAll(".tab.type-session").length), before);
  await withTimeout((await codex.$('[data-action="enable"]')).click(), 10000, "switching Codex CLI on");
  await waitUntil(browser, async () => (await codex.getAttribute("data-disabled")) === "0", "Codex CLI is not shown switched on");
});

test("the Accounts menu lists each engine with its sign-in state and the way to a terminal", async () => {
  await withTimeout((await browser.$('nav.activity-bar button[aria-label="Accounts"]')).click(), 10000, "opening Accounts");
  const items = () => browser.execute(() => [...document.querySelectorAll(".menu [role=menuitem]")].map((m) => m.textContent));
  await waitUntil(browser, async () => (await items()).length >= 2, "the Accounts menu is empty");
  const shown = (await items()).join("|");
  assert.match(shown, /Claude Code.*Signed in/);
  assert.match(shown, /Codex CLI.*Not signed in/);
  await browser.keys("Escape");
});
