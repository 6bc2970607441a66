// The Review pane in the real window: of two collected worktrees, one is integrated into the review
// branch and verified there; both are removed, unsaved work only when the user insists.
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { git, startReview } from "./review_fixture.mjs";
import { answerDialog, answerPrompt } from "./views.mjs";

let r;

before(async () => {
  r = await startReview({ collected: true });
});

after(async () => {
  await r?.stop();
});

test("integrating Ada alone and verifying the review branch", async () => {
  const mission = await r.mission();
  const boBox = await (await r.row(r.bo.id)).$('input[type="checkbox"]');
  await r.browser.waitUntil(() => boBox.isSelected(), { timeout: 10000 });
  await boBox.click();
  await (await r.button(mission, "Integrate Selected (1)")).click();
  await r.browser.waitUntil(async () => /^Integrated Ada into zolt\//.test(await r.noteOf(mission).catch(() => "")), {
    timeout: 20000,
    interval: 200,
  });
  assert.equal(git(r.repo, "show", `zolt/${r.ada.missionId}/review:ada.txt`), "from ada");

  // The review worktree exists once the list is read again after the integration.
  const verify = await r.button(mission, "Verify Review…");
  await verify.waitForEnabled({ timeout: 20000 });
  await verify.click();
  await answerPrompt(r.browser, "test -f ada.txt && grep -q ada shared.txt");
  await r.browser.waitUntil(async () => /^Passed in/.test(await r.noteOf(mission).catch(() => "")), { timeout: 30000, interval: 200 });
});

test("removal keeps unsaved work unless the user insists", async () => {
  // Work that no snapshot holds makes the first removal stop and ask.
  writeFileSync(join(r.bo.path, "late.txt"), "late\n");
  await (await r.button(await r.row(r.bo.id), "Remove…")).click();
  await answerDialog(r.browser, "Remove");
  await answerDialog(r.browser, "Remove Anyway");
  await (await r.row(r.bo.id)).waitForExist({ reverse: true, timeout: 20000 });
  assert.equal(existsSync(r.bo.path), false);

  await (await r.button(await r.row(r.ada.id), "Remove…")).click();
  await answerDialog(r.browser, "Remove");
  await (await r.row(r.ada.id)).waitForExist({ reverse: true, timeout: 20000 });
  assert.equal(existsSync(r.ada.path), false);
});
