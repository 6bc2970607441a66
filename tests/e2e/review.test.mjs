// The Review pane in the real window: two agent worktrees of one mission are collected, checked for
// conflicts, one is integrated into the review branch and verified there, and both are removed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { answerDialog, answerPrompt, openFolder, showSideView, trustFolder, waitForPage } from "./views.mjs";

process.env.GIT_CONFIG_GLOBAL = "/dev/null";
process.env.GIT_CONFIG_NOSYSTEM = "1";

let program;
let browser;
let repo;
let ada;
let bo;

const git = (cwd, ...args) => execFileSync("git", args, { cwd, encoding: "utf8" }).trim();

before(async () => {
  repo = realpathSync(mkdtempSync(join(tmpdir(), "zolt-review-")));
  git(repo, "init", "--quiet", "--initial-branch=main");
  git(repo, "config", "user.name", "Test Author");
  git(repo, "config", "user.email", "author@example.invalid");
  writeFileSync(join(repo, "shared.txt"), "base\n");
  git(repo, "add", ".");
  git(repo, "commit", "--quiet", "-m", "Base");

  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);

  const create = async (owner, missionId) => {
    const made = await pageInvoke(browser, "worktree_create", { missionId, owner, objective: "Share the work", allowUncommitted: false });
    assert.equal(made.ok, true, JSON.stringify(made.value));
    return made.value;
  };
  ada = await create("Ada", null);
  bo = await create("Bo", ada.missionId);
  // Both change the same line (a conflict); Ada also adds a file.
  writeFileSync(join(ada.path, "shared.txt"), "ada\n");
  writeFileSync(join(ada.path, "ada.txt"), "from ada\n");
  writeFileSync(join(bo.path, "shared.txt"), "bo\n");

  await showSideView(browser, "Source Control");
  await (await browser.$('.zv-view[data-view="scm"] button[aria-label="Review Agent Work"]')).click();
  await (await row(ada.id)).waitForDisplayed({ timeout: 15000 });
});

after(async () => {
  await program?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
});

const pane = () => browser.$('[data-pane="review"]');
const row = (id) => browser.$(`[data-pane="review"] .zv-worktree[data-worktree="${id}"]`);
const button = async (scope, label) => {
  const found = await scope.$(`button=${label}`);
  await found.scrollIntoView({ block: "center" });
  return found;
};
const noteOf = async (scope) => (await scope.$(".zv-review-note")).getProperty("textContent");

test("the pane lists the mission's worktrees", async () => {
  const text = await (await pane()).getProperty("textContent");
  assert.match(text, /Share the work/);
  assert.match(await (await row(ada.id)).getProperty("textContent"), /Ada.*2 uncommitted.*not collected/);
  assert.match(await (await row(bo.id)).getProperty("textContent"), /Bo.*1 uncommitted/);
});

test("collecting both and checking finds their conflict", async () => {
  for (const worktree of [ada, bo]) {
    await (await button(await row(worktree.id), "Collect")).click();
    await browser.waitUntil(async () => /Collected [0-9a-f]{7}/.test(await noteOf(await row(worktree.id)).catch(() => "")), { timeout: 15000 });
  }
  const mission = await browser.$(`[data-pane="review"] .zv-mission[data-mission="${ada.missionId}"]`);
  await (await button(mission, "Check Conflicts")).click();
  await browser.waitUntil(async () => /conflict in shared\.txt/.test(await noteOf(mission).catch(() => "")), { timeout: 15000 });
  assert.equal(await noteOf(mission), "Ada and Bo conflict in shared.txt.");
});

test("integrating Ada alone and verifying the review branch", async () => {
  const mission = await browser.$(`[data-pane="review"] .zv-mission[data-mission="${ada.missionId}"]`);
  const boBox = await (await row(bo.id)).$('input[type="checkbox"]');
  if (await boBox.isSelected()) await boBox.click();
  await (await button(mission, "Integrate Selected (1)")).click();
  await browser.waitUntil(async () => /^Integrated Ada into zolt\//.test(await noteOf(mission).catch(() => "")), { timeout: 20000 });
  const review = `zolt/${ada.missionId}/review`;
  assert.equal(git(repo, "show", `${review}:ada.txt`), "from ada");

  // The review worktree exists once the list is read again after the integration.
  const verify = await button(mission, "Verify Review…");
  await verify.waitForEnabled({ timeout: 15000 });
  await verify.click();
  await answerPrompt(browser, "test -f ada.txt && grep -q ada shared.txt");
  await browser.waitUntil(async () => /^Passed in/.test(await noteOf(mission).catch(() => "")), { timeout: 30000 });
});

test("the diff of a worktree shows its changes since the base", async () => {
  await (await button(await row(ada.id), "Diff")).click();
  const diff = await (await row(ada.id)).$(".zv-review-diff");
  await diff.waitForDisplayed({ timeout: 15000 });
  const text = await diff.getProperty("textContent");
  assert.match(text, /\+from ada/);
  assert.match(text, /-base/);
});

test("removal keeps unsaved work unless the user insists", async () => {
  // Work that no snapshot holds makes the first removal stop and ask.
  writeFileSync(join(bo.path, "late.txt"), "late\n");
  await (await button(await row(bo.id), "Remove…")).click();
  await answerDialog(browser, "Remove");
  await answerDialog(browser, "Remove Anyway");
  await (await row(bo.id)).waitForExist({ reverse: true, timeout: 20000 });
  assert.equal(existsSync(bo.path), false);

  await (await button(await row(ada.id), "Remove…")).click();
  await answerDialog(browser, "Remove");
  await (await row(ada.id)).waitForExist({ reverse: true, timeout: 20000 });
  assert.equal(existsSync(ada.path), false);
});
