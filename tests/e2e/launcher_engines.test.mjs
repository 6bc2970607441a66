// The launcher offers each engine only what it can take, in the real window: Claude Code every mode
// and effort; a Codex whose sandbox option offers full access alone shows every mode unavailable (each
// needs a sandbox that keeps the agent to less) with the reasons from its flag check; Gemini CLI and
// OpenCode, which have no modes or efforts, offer none and say they start with their own defaults. A
// Gemini CLI agent then starts from the launcher, its composer says before anything is typed that it
// cannot type for it, and its state is never "Idle" or counted ready, since nobody can read its screen.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, withTimeout } from "./harness.mjs";
import { openFolder, startWithAgentsInTerminals, trustFolder, waitForPage, waitUntil } from "./views.mjs";
import { paneHeaderSelector } from "./launch_agent.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;

function script(bin, name, body) {
  const path = join(bin, name);
  writeFileSync(path, `#!/bin/sh\n${body}\n`);
  chmodSync(path, 0o755);
}

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-launcher-engines-")));
  const project = join(scratch, "project");
  const bin = join(scratch, "bin");
  mkdirSync(project);
  mkdirSync(bin);
  const interactive = join(fixtures, "e2e-bin", "interactive");
  script(bin, "claude", `exec "${interactive}" claude "$@"`);
  // A Codex whose --sandbox lists danger-full-access alone cannot keep an agent from writing.
  script(
    bin,
    "codex",
    `case "$*" in
  --help|"resume --help") FAKE_CODEX_MODE=full-access-only "${join(fixtures, "fake-agent")}" codex "$@"; exit 0 ;;
esac
exec "${interactive}" codex "$@"`,
  );
  script(bin, "gemini", `exec "${interactive}" gemini "$@"`);
  script(bin, "opencode", `exec "${interactive}" opencode "$@"`);
  process.env.HOME = join(scratch, "home");
  mkdirSync(process.env.HOME);
  process.env.PATH = `${bin}:/usr/local/bin:/usr/bin:/bin`;
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startWithAgentsInTerminals();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, project);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const launcher = () => browser.$("[data-launcher]");

async function openLauncher() {
  await withTimeout((await browser.$('.status-bar [data-action="open-launcher"]')).click(), 10000, "opening the launcher");
  await (await launcher()).waitForDisplayed({ timeout: 10000 });
  await waitUntil(
    browser,
    () => browser.execute(() => document.querySelectorAll('[data-launcher] [data-slot="0"] select[data-field="engine"] option').length >= 4),
    "the launcher does not list the four engines",
  );
}

// What the launcher shows for the engine of its first slot: each menu's options and the notes.
async function offered(engine) {
  await (await (await launcher()).$('[data-slot="0"] [data-field="engine"]')).selectByAttribute("value", engine);
  return browser.execute(() => {
    const menu = (field) => {
      const select = document.querySelector(`[data-launcher] select[data-field="${field}"]`);
      const options = [...select.options].filter((o) => o.value !== "");
      return {
        enabled: !select.disabled,
        value: select.value,
        offered: options.filter((o) => !o.disabled).map((o) => o.value),
        unavailable: options.filter((o) => o.disabled).map((o) => o.value),
      };
    };
    return {
      mode: menu("mode"),
      effort: menu("effort"),
      model: !document.querySelector('[data-launcher] [data-field="model"]').disabled,
      notes: [...document.querySelectorAll("[data-launcher] [data-launch-notes] li")].map((li) => li.textContent),
    };
  });
}

const ALL_MODES = ["manual", "editAuto", "plan", "auto"];
const ALL_EFFORTS = ["low", "medium", "high", "xhigh", "max"];

test("the launcher offers each engine only the modes and efforts it can take, and says why the others are missing", async () => {
  await openLauncher();
  const claude = await offered("claude");
  assert.deepEqual([claude.mode.offered, claude.mode.unavailable, claude.effort.offered, claude.notes], [ALL_MODES, [], ALL_EFFORTS, []]);

  // A mode chosen for Claude Code that the next engine cannot take goes back to the engine default.
  await (await (await launcher()).$('select[data-field="mode"]')).selectByAttribute("value", "plan");
  const codex = await offered("codex");
  assert.deepEqual([codex.mode.offered, codex.mode.unavailable, codex.mode.value], [[], ALL_MODES, ""]);
  assert.deepEqual(codex.effort.offered, ALL_EFFORTS);
  const reason = (value) => `Codex CLI: \`codex --help\` does not list ${value} for --sandbox (it lists danger-full-access).`;
  assert.deepEqual(codex.notes, [
    `Ask before acting and Plan only are unavailable: ${reason("read-only")}`,
    `Accept edits and Full auto are unavailable: ${reason("workspace-write")}`,
  ]);

  const gemini = await offered("gemini");
  assert.deepEqual([gemini.mode, gemini.effort, gemini.model], [
    { enabled: false, value: "", offered: [], unavailable: [] },
    { enabled: false, value: "", offered: [], unavailable: [] },
    true,
  ]);
  assert.deepEqual(gemini.notes, [
    "Gemini CLI has no permission modes ZOLT can set: it starts in its own default mode.",
    "Gemini CLI has no reasoning-effort setting ZOLT can pass: it starts with its own default.",
  ]);

  // The installed opencode's help lists "-m, --model <provider/model>": the model field is offered.
  const opencode = await offered("opencode");
  assert.equal(opencode.model, true);
  assert.ok(!opencode.notes.some((n) => /model flag/.test(n)), opencode.notes.join("\n"));
});

test("a Gemini CLI agent starts from the launcher; its composer says before anything is typed that it cannot type for it, and it is never counted ready", async () => {
  await (await (await launcher()).$('[data-slot="0"] [data-field="engine"]')).selectByAttribute("value", "gemini");
  await withTimeout((await (await launcher()).$('[data-action="launch"]')).click(), 10000, "launching");
  await (await launcher()).waitForExist({ reverse: true, timeout: 10000 });

  const pane = await browser.$('.zv-session[data-agent="gemini"]');
  await pane.waitForExist({ timeout: 15000 });
  await waitUntil(browser, async () => (await pane.getAttribute("data-state")) === "running", "the Gemini CLI agent does not run");
  const id = Number(await (await pane.$(".zv-terminal[data-session-id]")).getAttribute("data-session-id"));
  await waitUntil(
    browser,
    async () => {
      const screen = await pageInvoke(browser, "terminal_screen", { id });
      return screen.ok && screen.value.some((line) => line.startsWith("fake gemini agent in"));
    },
    "the Gemini CLI agent did not start",
  );

  // Nothing typed yet: the composer already says it cannot type for this engine.
  const note = await pane.$("[data-composer] [data-screen-unread]");
  await note.waitForDisplayed({ timeout: 10000 });
  assert.equal(
    await note.getText(),
    "ZOLT cannot read Gemini CLI's screen, so Queue and Send Now cannot tell when it is ready and do not type for it: write to it in its terminal.",
  );
  const box = await pane.$("[data-composer-input]");
  await box.setValue("hello");
  assert.equal(await (await pane.$('[data-action="queue-message"]')).isEnabled(), false);
  assert.equal(await (await pane.$('[data-action="send-message-now"]')).isEnabled(), false);
  // Enter takes nothing from the box (a queued message would empty it) and queues nothing.
  await browser.keys("Enter");
  assert.equal(await box.getValue(), "hello");
  const target = await (await pane.$("[data-composer]")).getAttribute("data-composer");
  const states = await pageInvoke(browser, "pane_states", { targets: [target] });
  assert.equal(states.ok, true, JSON.stringify(states));
  assert.deepEqual(states.value.map((entry) => entry.composer?.pending ?? []), [[]]);

  // Quiet at a screen nobody reads: waiting for the user, never idle or ready.
  // The state shows in the pane's header line (its tab row).
  const badge = await browser.$(`${await paneHeaderSelector(browser, '.zv-session[data-agent="gemini"]')} [data-agent-state]`);
  await waitUntil(browser, async () => (await badge.getAttribute("data-agent-state")) === "waiting", "the Gemini CLI agent is not shown waiting");
  const counts = () =>
    browser.execute(() => ["working", "waiting", "ready"].map((k) => Number(document.querySelector(`.zv-activity [data-count="${k}"] strong`)?.textContent)));
  await waitUntil(browser, async () => JSON.stringify(await counts()) === "[0,1,0]", "the dock does not count the agent as waiting");
});
