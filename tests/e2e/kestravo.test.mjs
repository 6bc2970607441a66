// A KESTRAVO mission as a user runs it in the real window, with a stand-in for Claude Code scripted as
// a planner that answers a plan and as workers that each write their task's file in their worktree
// (tests/fixtures/agents/kestravo-bin): the user writes the objective in the new-mission form, reviews
// the plan graph, edits a task's title and approves; the tasks start (the second level only after
// the first), the user watches a worker's chat; the report names the review branch, whose content is
// the work of all three tasks.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { withTimeout } from "./harness.mjs";
import { answerDialog, showSideView, waitUntil } from "./views.mjs";
import { feedKinds, git, page, pane, showMission, startMissionProgram, stopMissionProgram, taskStates, waitForState } from "./kestravo_page.mjs";

let browser;
let missionId;

// Long enough to see a worker at work (and past the 4 s of work after which an agent that turns to
// waiting is announced), short enough for the whole mission to end in seconds.
before(async () => {
  browser = await startMissionProgram(4500);
});

// What the window shows of the mission's agents while it runs: each agent row's states in the Agent
// Activity dock, in order, and every toast.
const recordAgentsSeen = () =>
  browser.execute(() => {
    const seen = (window.__missionSeen = { states: {}, toasts: [] });
    const look = () => {
      // Only the mission's agents run in this window (a watched worker's row goes by its pane's title).
      for (const li of document.querySelectorAll('.zv-activity [data-list="agents"] li[data-session]')) {
        const state = li.dataset.agentState;
        if (!state) continue;
        const list = (seen.states[li.dataset.session] ??= []);
        if (list[list.length - 1] !== state) list.push(state);
      }
      for (const t of document.querySelectorAll(".toast-message")) if (!seen.toasts.includes(t.textContent)) seen.toasts.push(t.textContent);
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    setInterval(look, 150);
  });
const agentsSeen = () => browser.execute(() => window.__missionSeen);
const missionRows = () =>
  browser.execute(() => document.querySelectorAll('.zv-activity [data-list="agents"] li[data-session]').length);

after(stopMissionProgram);

test("a new mission is written in the form and planned", async () => {
  await showSideView(browser, "KESTRAVO");
  await withTimeout((await browser.$('[data-view="kestravo"] [data-action="new-mission"]')).click(), 10000, "opening the form");
  const form = await browser.$("[data-kestravo-form]");
  await form.waitForDisplayed({ timeout: 15000 });

  // The form says what is wrong before anything is sent.
  await withTimeout((await form.$('[data-action="create-mission"]')).click(), 10000, "creating without an objective");
  await (await form.$('[data-error-for="objective"]')).waitForDisplayed({ timeout: 10000 });

  await (await form.$('textarea[name="objective"]')).setValue("Write a greeting, a farewell and an index of both");
  await (await form.$('input[name="verifyCommand"]')).setValue("ls t*.txt");
  await withTimeout((await form.$('[data-action="create-mission"]')).click(), 10000, "creating the mission");

  const state = await waitForState(["planning", "ready"], 30000);
  assert.ok(state === "planning" || state === "ready");
  missionId = await browser.execute(() => document.querySelector('[data-pane="kestravo"]')?.dataset.missionId ?? "");
  assert.match(missionId, /^om[0-9a-f]{8}$/);
  showMission(missionId);
  // The side view lists it.
  await (await browser.$(`[data-view="kestravo"] [data-mission-row="${missionId}"]`)).waitForExist({ timeout: 15000 });

  await waitForState(["ready"], 60000);
  const nodes = await browser.execute(() => [...document.querySelectorAll('[data-pane="kestravo"] .kv-node')].map((n) => n.dataset.task));
  assert.deepEqual(nodes.sort(), ["t1", "t2", "t3"]);
  const links = await browser.execute(() => [...document.querySelectorAll('[data-pane="kestravo"] [data-link]')].map((l) => l.dataset.link));
  assert.deepEqual(links.sort(), [`${missionId}-t1>${missionId}-t3`, `${missionId}-t2>${missionId}-t3`]);
  // t3 needs both, so it stands in the second column.
  const columns = await browser.execute(() => document.querySelector('[data-pane="kestravo"] .kv-graph')?.dataset.columns);
  assert.equal(columns, "2");
});

test("the plan is edited and approved", async () => {
  assert.ok(missionId, "needs the mission of the first test");
  await withTimeout((await (await pane()).$('[data-action="edit-plan"]')).click(), 10000, "editing the plan");
  const editor = await browser.$("[data-plan-editor]");
  await editor.waitForDisplayed({ timeout: 10000 });
  const title = await editor.$('[data-edit-task="2"] input[aria-label="Title"]');
  await title.setValue("Write the index page");
  await withTimeout((await editor.$('[data-action="save-plan"]')).click(), 10000, "saving the plan");
  await waitUntil(
    browser,
    () => browser.execute(() => document.querySelector('[data-pane="kestravo"] [data-task-row="t3"] .kv-task-title')?.textContent === "Write the index page"),
    "the edited title in the plan",
  );
  const kinds = await feedKinds();
  assert.ok(kinds.includes("edited"), `the log says the plan was edited: ${kinds}`);

  await (await browser.$('.zv-activity[data-view="activity"]')).waitForDisplayed({ timeout: 10000 });
  await recordAgentsSeen();
  await withTimeout((await (await pane()).$('[data-action="approve"]')).click(), 10000, "approving the plan");
  // A checkout with changes asks first; this one is clean, but a question must not stop the test.
  const question = await browser.$('.modal[role="dialog"]');
  if (await question.isExisting()) await answerDialog(browser, "Start Anyway");
  await waitForState(["running", "integrating", "verifying", "done"], 30000);
});

test("the workers are seen at work, the later task only after the ones it needs", async () => {
  assert.ok(missionId, "needs the mission of the first test");
  await waitUntil(browser, async () => Object.values(await taskStates()).some((s) => s === "running" || s === "verifying" || s === "done"), "a task to start", 60000);
  const early = await taskStates();
  // t3 cannot have started while t1 or t2 is not done.
  if (early.t3 !== "pending" && early.t3 !== "ready") assert.ok(early.t1 === "done" && early.t2 === "done", JSON.stringify(early));

  // Watching a worker opens its chat.
  const watch = await browser.$('[data-pane="kestravo"] [data-action="watch-task"]');
  await watch.waitForExist({ timeout: 30000 });
  await withTimeout(watch.click(), 10000, "watching a worker");
  await (await browser.$(".zv-chat")).waitForExist({ timeout: 20000 });

  // Back to the mission's tab.
  const tab = await browser.$(`.dv-tab*=KESTRAVO`);
  if (await tab.isExisting()) await withTimeout(tab.click(), 10000, "returning to the mission");
  const kinds = await feedKinds();
  assert.ok(kinds.includes("started"), `the live feed shows tasks starting: ${kinds}`);
});

test("the report names the review branch, which holds the work of every task", async () => {
  assert.ok(missionId, "needs the mission of the first test");
  const state = await waitForState(["done", "failed"], 110000);
  assert.equal(state, "done", await browser.execute(() => document.querySelector('[data-pane="kestravo"] [data-mission-error]')?.textContent ?? ""));
  const report = await browser.$('[data-pane="kestravo"] [data-report]');
  await report.waitForDisplayed({ timeout: 10000 });
  const integrated = await browser.execute(() => [...document.querySelectorAll('[data-pane="kestravo"] [data-report-list="integrated"] [data-report-task]')].map((t) => t.dataset.reportTask));
  assert.deepEqual(integrated.sort(), ["t1", "t2", "t3"]);
  const branch = await browser.execute(() => document.querySelector('[data-pane="kestravo"] [data-report] [data-review-branch]')?.dataset.reviewBranch ?? "");
  assert.ok(branch, "the report names a review branch");
  const files = git("ls-tree", "--name-only", branch).split("\n").sort();
  assert.deepEqual(files, ["README.md", "t1.txt", "t2.txt", "t3.txt"]);
  assert.equal(git("show", `${branch}:t3.txt`), "work of t3");
  // The user's own checkout is untouched.
  assert.equal(git("status", "--porcelain"), "");
  // The list shows it done; nothing is at work, so the page stops asking.
  await waitUntil(
    browser,
    () => browser.execute((id) => document.querySelector(`[data-view="kestravo"] [data-mission-row="${id}"]`)?.dataset.missionState ?? null, missionId).then((s) => s === "done"),
    "the list to show the mission done",
  );
});

// The workers hand their turns to the planner, not to the user: while their tasks are verified or done
// they read Done, never Waiting for you, and none of them is announced as waiting; once the mission
// has ended its agents leave the dock's rows (the mission lists them), so missions do not pile up there.
test("the mission's agents are done, not waiting, and leave the dock when it ends", async () => {
  assert.ok(missionId, "needs the mission of the first test");
  const seen = await agentsSeen();
  const sequences = Object.values(seen.states);
  assert.ok(sequences.length >= 3, `the dock showed the three workers: ${JSON.stringify(seen)}`);
  assert.ok(sequences.some((s) => s.includes("working")), JSON.stringify(seen));
  assert.ok(sequences.some((s) => s.includes("done")), JSON.stringify(seen));
  for (const states of sequences) assert.ok(!states.includes("waiting"), JSON.stringify(seen));
  assert.deepEqual(seen.toasts.filter((t) => t.includes("is waiting for you")), []);
  await waitUntil(browser, async () => (await missionRows()) === 0, async () => `mission rows left in the dock: ${await missionRows()}`);
});
