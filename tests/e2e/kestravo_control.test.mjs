// Stopping and removing a KESTRAVO mission in the real window, with the same stand-in planner and
// workers as kestravo.test.mjs: a mission is cancelled while its workers run (the unfinished tasks
// are cancelled and the mission offers resume), resumed (its tasks go back to work), cancelled again
// and deleted from its pane, which closes while the mission leaves the list.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startProgram, withTimeout } from "./harness.mjs";
import { answerDialog, openFolder, showSideView, trustFolder, waitForPage, waitGone, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;
let repo;
let missionId;

const git = (...args) => execFileSync("git", args, { cwd: repo, encoding: "utf8" }).trim();

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-kestravo-")));
  repo = join(scratch, "project");
  execFileSync("mkdir", [repo]);
  execFileSync("git", ["init", "--quiet", "--initial-branch=main"], { cwd: repo });
  writeFileSync(join(repo, "README.md"), "# project\n");
  git("add", "README.md");
  git("-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "--quiet", "-m", "start");
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  delete process.env.CLAUDE_CONFIG_DIR;
  delete process.env.CODEX_HOME;
  process.env.PATH = `${join(fixtures, "kestravo-bin")}:/usr/local/bin:/usr/bin:/bin`;
  // Long enough to see a worker at work, short enough for the whole mission to end in seconds.
  process.env.KESTRAVO_FAKE_WORK_MS = "2500";
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The pane the helpers look at: the first KESTRAVO pane, or the one of a given mission.
let shown = '[data-pane="kestravo"]';
const paneOf = (id) => `[data-pane="kestravo"][data-mission-id="${id}"]`;
const pane = () => browser.$(shown);
const missionState = () => browser.execute((sel) => document.querySelector(`${sel} [data-mission-state]`)?.dataset.missionState ?? null, shown);
const taskStates = () =>
  browser.execute((sel) => Object.fromEntries([...document.querySelectorAll(`${sel} [data-task-row]`)].map((r) => [r.dataset.taskRow, r.dataset.taskState])), shown);
const feedKinds = () => browser.execute((sel) => [...document.querySelectorAll(`${sel} [data-event-kind]`)].map((e) => e.dataset.eventKind), shown);

// What the pane says when it is not where the test waits for it: the form's refusal, the mission's
// error, or its state.
const paneSays = () =>
  browser.execute((sel) => {
    const p = document.querySelector(sel);
    const refusal = p?.querySelector('[data-error-for="form"]')?.textContent;
    const error = p?.querySelector("[data-mission-error]")?.textContent;
    const state = p?.querySelector("[data-mission-state]")?.dataset.missionState;
    return refusal ?? error ?? state ?? p?.textContent?.slice(0, 200) ?? "no pane";
  }, shown);

async function waitForState(wanted, timeout) {
  try {
    await waitUntil(browser, async () => wanted.includes(await missionState()), `the mission to be ${wanted.join(" or ")}`, timeout);
  } catch (error) {
    throw new Error(`${error.message}; the pane says: ${await paneSays()}`);
  }
  return missionState();
}

// Starts a mission from the side view's button and waits for its plan; answers its id.
async function newMission() {
  await showSideView(browser, "KESTRAVO");
  await withTimeout((await browser.$('[data-view="kestravo"] [data-action="new-mission"]')).click(), 10000, "opening the form");
  const form = await browser.$(`${paneOf("")} [data-kestravo-form]`);
  await form.waitForDisplayed({ timeout: 15000 });
  await (await form.$('textarea[name="objective"]')).setValue("The same three files, stopped once on the way");
  await withTimeout((await form.$('[data-action="create-mission"]')).click(), 10000, "creating the mission");
  let id = "";
  await waitUntil(
    browser,
    async () => {
      id = await browser.execute(() => [...document.querySelectorAll('[data-pane="kestravo"]')].map((p) => p.dataset.missionId).find((m) => m) ?? "");
      return id !== "";
    },
    "the second mission's pane",
  );
  shown = paneOf(id);
  missionId = id;
  await waitForState(["ready"], 60000);
  return id;
}

test("a mission is cancelled while its workers run", async () => {
  const id = await newMission();
  await withTimeout((await (await pane()).$('[data-action="approve"]')).click(), 10000, "approving the plan");
  await waitUntil(browser, async () => Object.values(await taskStates()).includes("running"), "a worker at work", 60000);

  await withTimeout((await (await pane()).$('[data-action="cancel"]')).click(), 10000, "cancelling");
  await answerDialog(browser, "Cancel Mission");
  await waitForState(["cancelled"], 30000);
  const stopped = await taskStates();
  assert.ok(Object.values(stopped).includes("cancelled"), `unfinished tasks are cancelled: ${JSON.stringify(stopped)}`);
  assert.ok(!Object.values(stopped).some((s) => s === "running" || s === "verifying"), JSON.stringify(stopped));
  assert.ok((await feedKinds()).includes("cancelled"));
  // A cancelled mission offers resume and delete, and no approval.
  assert.ok(await (await (await pane()).$('[data-action="resume"]')).isExisting());
  assert.ok(!(await (await (await pane()).$('[data-action="approve"]')).isExisting()));
  assert.equal(id, shown.match(/om[0-9a-f]{8}/)[0]);
});

test("the cancelled mission is resumed and cancelled again", async () => {
  assert.ok(missionId, "needs the cancelled mission");
  assert.equal(await missionState(), "cancelled");
  await withTimeout((await (await pane()).$('[data-action="resume"]')).click(), 10000, "resuming");
  await waitForState(["running", "integrating", "verifying", "done"], 30000);
  assert.ok((await feedKinds()).includes("resumed"));
  if ((await missionState()) !== "done") {
    await withTimeout((await (await pane()).$('[data-action="cancel"]')).click(), 10000, "cancelling again");
    await answerDialog(browser, "Cancel Mission");
    await waitForState(["cancelled", "done"], 30000);
  }
});

test("a stopped mission is deleted from its pane and leaves the list", async () => {
  const id = missionId;
  assert.ok(id, "needs the mission");
  await withTimeout((await (await pane()).$('[data-action="delete"]')).click(), 10000, "deleting");
  await answerDialog(browser, "Delete");
  await waitGone(browser, shown, "the deleted mission's pane", 20000);
  await waitGone(browser, `[data-view="kestravo"] [data-mission-row="${id}"]`, "the deleted mission's row", 20000);
});
