// The composer under an agent pane, as a user works it in the real window: messages queued while the
// queue is paused are reordered, edited and removed, then reach the (fake) agent one at a time, in
// the queue's order, each waiting while the agent is busy; a BRINDAXEL run has the agent work, fails
// its first verification, sends the correction, passes the second and finishes; a run can be cancelled;
// a spoken “new conversation” reaches the agent as its own command, through the queue.
// e2e-cost-s: 39
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { focusWindow, press, type } from "./keys.mjs";
import { openFolder, sayFromOutside, setField as setFieldIn, trustFolder, waitForPage, waitUntil } from "./views.mjs";
import { agentComposer, clickWhenReady, launchFakeClaude } from "./launch_agent.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;
let repo;
let inputLog;

function git(...args) {
  return execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", ...args], { cwd: repo, encoding: "utf8" });
}

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-composer-")));
  repo = join(scratch, "project");
  execFileSync("mkdir", [repo]);
  git("init", "--quiet", "--initial-branch=main");
  writeFileSync(join(repo, "README.md"), "# project\n");
  git("add", "-A");
  git("commit", "--quiet", "-m", "base");
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  // The pty fake agent logs every message it takes and shows its busy screen for two seconds after each.
  process.env.PATH = `${join(fixtures, "pty-bin")}:/usr/local/bin:/usr/bin:/bin`;
  inputLog = join(scratch, "input.log");
  process.env.FAKE_AGENT_INPUT_LOG = inputLog;
  process.env.FAKE_AGENT_BUSY_SECONDS = "2";
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  // The composer under test is the terminal view's; Claude Code opens as a chat unless told otherwise.
  await pageInvoke(browser, "settings_set_user", { key: "agents.claudeView", value: "terminal" });
  // The page reads the settings at start.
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
// The agent pane's header line (its tab row), where the queue's switches are; the test has one agent.
const header = "[data-pane-header]";

const click = (selector, what) => clickWhenReady(browser, selector, what);

// Sets a field the way typing would (React sees an input event), without WebDriver's key events,
// which drop doubled letters.
const setField = (selector, value) => setFieldIn(browser, selector, value);

// The queue as shown: [text, state] per row, top to bottom.
const queueShown = () =>
  browser.execute((root) =>
    [...document.querySelectorAll(`${root} [data-list="queue"] > li`)].map((li) => [li.querySelector(".zc-text")?.textContent ?? "", li.dataset.state]),
  composer);

const rowSelector = (text) =>
  browser.execute(
    (root, text) => {
      const li = [...document.querySelectorAll(`${root} [data-list="queue"] > li`)].find((l) => l.querySelector(".zc-text")?.textContent === text);
      return li ? `${root} [data-list="queue"] > li[data-message-id="${li.dataset.messageId}"]` : null;
    },
    composer,
    text,
  );

async function queue(text, { staysQueued = true } = {}) {
  await setField(`${composer} [data-composer-input]`, text);
  await click(`${composer} [data-action="queue-message"]`, `queueing "${text}"`);
  if (!staysQueued) return;
  // Shown once the back end has stored it (a row not yet confirmed has a negative id).
  await waitUntil(
    browser,
    () => browser.execute((c, text) => [...document.querySelectorAll(`${c} [data-list="queue"] > li[data-state="pending"]`)].some((li) => Number(li.dataset.messageId) > 0 && li.querySelector(".zc-text")?.textContent === text), composer, text),
    `"${text}" is not shown queued`,
  );
}

async function launchAgent() {
  await launchFakeClaude(browser);
  await waitUntil(
    browser,
    () => browser.execute(() => !!document.querySelector('.zv-session[data-kind="agent"][data-state="running"] [data-composer]')),
    "the agent pane with its composer did not start",
  );
}

test("messages queued for a busy agent arrive one at a time in the queue's order, as reordered and edited", async () => {
  await launchAgent();
  // Bound and read: the composer shows the agent at its prompt.
  await waitUntil(browser, () => browser.execute((c) => document.querySelector(`${c} [data-screen]`)?.dataset.screen === "prompt", composer), "the composer does not see the agent's prompt", 20000);

  // The first message, typed with real keys and queued with Enter, is typed into the agent at once;
  // the agent is then busy for two seconds.
  await click(`${composer} [data-composer-input]`, "focusing the message box");
  focusWindow();
  type("start with the parser");
  await waitUntil(browser, () => browser.execute((c) => document.querySelector(`${c} [data-composer-input]`).value === "start with the parser", composer), "the typed text is not in the box");
  press("Return");
  await waitUntil(browser, async () => received().length === 1, "the first message did not reach the agent", 20000);

  await click(`${header} [data-action="pause-queue"]`, "pausing the queue");
  await (await browser.$(`${composer} [data-queue-paused]`)).waitForExist({ timeout: 10000 });
  for (const text of ["alpha note", "bravo note", "charlie note", "delta note"]) await queue(text);

  await click(`${await rowSelector("charlie note")} [data-action="move-up"]`, "moving charlie up");
  await waitUntil(browser, async () => (await queueShown()).map(([t]) => t).join("|") === "alpha note|charlie note|bravo note|delta note", "charlie was not moved up");

  await click(`${await rowSelector("bravo note")} [data-action="edit-message"]`, "editing bravo");
  await setField(`${composer} [data-field="edit-message"]`, "bravo note, edited");
  await click(`${composer} [data-action="save-edit"]`, "saving the edit");
  await click(`${await rowSelector("delta note")} [data-action="remove-message"]`, "removing delta");
  await waitUntil(
    browser,
    async () => JSON.stringify(await queueShown()) === JSON.stringify([["alpha note", "pending"], ["charlie note", "pending"], ["bravo note, edited", "pending"]]),
    "the queue does not show the edit and the removal",
  );
  // Nothing is typed while the queue is paused.
  assert.deepEqual(received(), ["start with the parser"]);

  await click(`${header} [data-action="resume-queue"]`, "resuming the queue");
  // While the agent works on one message the others wait, and the composer says why.
  let holdSeen = null;
  await waitUntil(
    browser,
    async () => {
      holdSeen ??= await browser.execute((c) => document.querySelector(`${c} [data-hold]`)?.textContent ?? null, composer);
      return received().length === 4;
    },
    "the queued messages did not all reach the agent",
    60000,
  );
  assert.deepEqual(received(), ["start with the parser", "alpha note", "charlie note", "bravo note, edited"]);
  assert.ok(holdSeen, "no hold note was shown while messages waited");
  await waitUntil(browser, async () => (await queueShown()).length === 0, "the queue did not empty");

  // The composer rests folded to its message box; working in the box shows the recent messages.
  await click(`${composer} [data-composer-input]`, "focusing the message box");
  await waitUntil(browser, () => browser.execute((c) => !!document.querySelector(`${c} [data-list="history"]`), composer), "the recent messages are not shown");
  const history = await browser.execute(
    (c) => [...document.querySelectorAll(`${c} [data-list="history"] li`)].map((li) => [li.querySelector(".zc-text")?.textContent, li.dataset.state]),
    composer,
  );
  for (const text of ["alpha note", "charlie note", "bravo note, edited"]) assert.ok(history.some(([t, s]) => t === text && s === "sent"), `${text} is not listed as sent`);
  assert.ok(history.some(([t, s]) => t === "delta note" && s === "cancelled"), "the removed message is not listed as removed");
});

test("a refused message stays in the box with the reason", async () => {
  await setField(`${composer} [data-composer-input]`, "bell \u0007 here");
  await click(`${composer} [data-action="queue-message"]`, "queueing a text with a control character");
  await (await browser.$(`${composer} [data-composer-error]`)).waitForExist({ timeout: 10000 });
  const shown = await browser.execute((c) => [document.querySelector(`${c} [data-composer-error]`).textContent, document.querySelector(`${c} [data-composer-input]`).value], composer);
  assert.match(shown[0], /control characters/);
  assert.equal(shown[1], "bell \u0007 here");
  await setField(`${composer} [data-composer-input]`, "");
});

test("a message too long to paste reaches the agent as one line naming a file that holds it", async () => {
  const long = Array.from({ length: 40 }, (_, i) => `step ${i}: rename helper_${i} and update its callers`).join("\n");
  const before = received().length;
  await queue(long, { staysQueued: false });
  await waitUntil(browser, async () => received().length > before, "the long message did not reach the agent", 30000);
  const line = received().at(-1);
  const file = /`(\.zoltmirva\/composer\/message-\d+\.txt)`/.exec(line)?.[1];
  assert.ok(file && !line.includes("\n"), `not one line naming the file: ${line}`);
  assert.equal(readFileSync(join(repo, file), "utf8"), `${long}\n`);
});

test("a BRINDAXEL run works, fails its first verification, corrects and passes", async () => {
  // Fails the first time it runs, passes from then on.
  const marker = join(scratch, "checked-once");
  const verify = join(scratch, "verify.sh");
  writeFileSync(verify, `if [ -f '${marker}' ]; then echo all good; exit 0; fi\ntouch '${marker}'\necho 'expected 2, got 3'\nexit 1\n`);
  const before = received().length;

  await click(`${header} [data-action="brindo-toggle"]`, "switching BRINDAXEL on");
  await setField(`${composer} [data-field="verify-command"]`, `sh ${verify}`);
  await setField(`${composer} [data-field="max-rounds"]`, "2");
  await setField(`${composer} [data-field="timeout"]`, "30");
  await setField(`${composer} [data-composer-input]`, "make the check pass");
  await click(`${composer} [data-action="queue-message"]`, "starting the run");

  const phase = () => browser.execute((c) => document.querySelector(`${c} [data-brindo-run]`)?.dataset.phase ?? null, composer);
  await waitUntil(browser, async () => (await phase()) !== null, "the run is not shown");
  await waitUntil(browser, async () => ["passed", "failed", "cancelled"].includes(await phase()), "the run did not finish", 100000);
  assert.equal(await phase(), "passed", await browser.execute((c) => document.querySelector(`${c} [data-brindo-run]`)?.textContent, composer));

  const messages = received().slice(before);
  assert.equal(messages.length, 2, JSON.stringify(messages));
  assert.match(messages[0], /^\[BRINDAXEL\] Work on the task below/);
  assert.match(messages[0], /make the check pass$/);
  assert.match(messages[1], /^\[BRINDAXEL\] Verification failed \(correction round 1 of 2\)/);
  assert.match(messages[1], /expected 2, got 3/);

  const verifications = await browser.execute(
    (c) => [...document.querySelectorAll(`${c} [data-list="verifications"] > li`)].map((li) => [li.dataset.passed, li.querySelector("summary")?.textContent]),
    composer,
  );
  assert.equal(verifications.length, 2);
  assert.equal(verifications[0][0], "false");
  assert.match(verifications[0][1], /exited with code 1/);
  assert.equal(verifications[1][0], "true");
  assert.match(await browser.execute((c) => document.querySelector(`${c} [data-brindo-run]`).textContent, composer), /correction round 1 of 2/);
});

test("a BRINDAXEL run cancelled before its prompt is typed takes the prompt out of the queue", async () => {
  await click(`${header} [data-action="pause-queue"]`, "pausing the queue");
  await (await browser.$(`${composer} [data-queue-paused]`)).waitForExist({ timeout: 10000 });
  await click(`${header} [data-action="brindo-toggle"]`, "switching BRINDAXEL on");
  await setField(`${composer} [data-field="verify-command"]`, "true");
  await setField(`${composer} [data-composer-input]`, "a task to drop");
  await click(`${composer} [data-action="queue-message"]`, "starting the run");
  const phase = () => browser.execute((c) => document.querySelector(`${c} [data-brindo-run]`)?.dataset.phase ?? null, composer);
  await waitUntil(browser, async () => (await phase()) === "working", "the new run is not working");
  await waitUntil(browser, async () => (await queueShown()).some(([t]) => t.startsWith("[BRINDAXEL]")), "the work prompt is not queued");

  await click(`${composer} [data-action="brindo-cancel"]`, "cancelling the run");
  await waitUntil(browser, async () => (await phase()) === "cancelled", "the run was not cancelled");
  await waitUntil(browser, async () => (await queueShown()).length === 0, "the work prompt stayed in the queue");
  await click(`${header} [data-action="resume-queue"]`, "resuming the queue");
  assert.ok(!received().some((m) => m.includes("a task to drop")), "the cancelled run's prompt was typed");
});

test("a spoken \u201cnew conversation\u201d types the agent's own command for it", async () => {
  assert.deepEqual(await sayFromOutside(program, "Start over."), { handled: true, said: "New conversation" });
  await waitUntil(browser, async () => received().includes("/clear"), "the agent was not asked to clear its conversation");
});
