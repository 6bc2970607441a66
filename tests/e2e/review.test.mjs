// The Review pane in the real window: a mission's two agent worktrees are listed, collected by
// clicking, checked for conflicts, and one's diff since the base is shown.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startReview } from "./review_fixture.mjs";

let r;

before(async () => {
  r = await startReview();
});

after(async () => {
  await r?.stop();
});

test("the pane lists the mission's worktrees", async () => {
  const text = await (await r.browser.$('[data-pane="review"]')).getProperty("textContent");
  assert.match(text, /Share the work/);
  assert.match(await (await r.row(r.ada.id)).getProperty("textContent"), /Ada.*2 uncommitted.*not collected/);
  assert.match(await (await r.row(r.bo.id)).getProperty("textContent"), /Bo.*1 uncommitted/);
});

test("collecting both and checking finds their conflict", async () => {
  for (const worktree of [r.ada, r.bo]) {
    await (await r.button(await r.row(worktree.id), "Collect")).click();
    await r.browser.waitUntil(async () => /Collected [0-9a-f]{7}/.test(await r.noteOf(await r.row(worktree.id)).catch(() => "")), {
      timeout: 20000,
      interval: 200,
    });
  }
  const mission = await r.mission();
  await (await r.button(mission, "Check Conflicts")).click();
  await r.browser.waitUntil(async () => /conflict in shared\.txt/.test(await r.noteOf(mission).catch(() => "")), {
    timeout: 20000,
    interval: 200,
  });
  assert.equal(await r.noteOf(mission), "Ada and Bo conflict in shared.txt.");
});

test("the diff of a worktree shows its changes since the base", async () => {
  await (await r.button(await r.row(r.ada.id), "Diff")).click();
  const diff = await (await r.row(r.ada.id)).$(".zv-review-diff");
  await diff.waitForDisplayed({ timeout: 20000 });
  const text = await diff.getProperty("textContent");
  assert.match(text, /\+from ada/);
  assert.match(text, /-base/);
});
