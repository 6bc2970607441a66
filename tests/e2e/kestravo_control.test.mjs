// Stopping and removing a KESTRAVO mission in the real window, with the same stand-in planner and
// workers as kestravo.test.mjs: a mission is cancelled while its workers run (the unfinished tasks
// are cancelled and the mission offers resume), resumed (its tasks go back to work), cancelled again
// and deleted from its pane, which closes while the mission leaves the list.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { withTimeout } from "./harness.mjs";
import { answerDialog, showSideView, waitGone, waitUntil } from "./views.mjs";
import { feedKinds, missionState, page, pane, paneOf, showMission, startMissionProgram, stopMissionProgram, taskStates, waitForState } from "./kestravo_page.mjs";

let browser;
let missionId;

// Long enough to see a worker at work, short enough for the whole mission to end in seconds.
before(async () => {
  browser = await startMissionProgram(2500);
});

after(stopMissionProgram);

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
  showMission(id);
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
  assert.equal(id, page.shown.match(/om[0-9a-f]{8}/)[0]);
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
  await waitGone(browser, page.shown, "the deleted mission's pane", 20000);
  await waitGone(browser, `[data-view="kestravo"] [data-mission-row="${id}"]`, "the deleted mission's row", 20000);
});
