// A repository with one mission of two agent worktrees (Ada and Bo, whose edits of one file conflict),
// opened and trusted in the real window with the Review pane shown. Shared by the Review tests.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pageInvoke, startProgram } from "./harness.mjs";
import { openFolder, showSideView, trustFolder, waitForPage } from "./views.mjs";

process.env.GIT_CONFIG_GLOBAL = "/dev/null";
process.env.GIT_CONFIG_NOSYSTEM = "1";

export const git = (cwd, ...args) => execFileSync("git", args, { cwd, encoding: "utf8" }).trim();

export async function startReview({ collected = false } = {}) {
  const repo = realpathSync(mkdtempSync(join(tmpdir(), "zolt-review-")));
  git(repo, "init", "--quiet", "--initial-branch=main");
  git(repo, "config", "user.name", "Test Author");
  git(repo, "config", "user.email", "author@example.invalid");
  writeFileSync(join(repo, "shared.txt"), "base\n");
  git(repo, "add", ".");
  git(repo, "commit", "--quiet", "-m", "Base");

  const program = await startProgram();
  const browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);

  const create = async (owner, missionId) => {
    const made = await pageInvoke(browser, "worktree_create", { missionId, owner, objective: "Share the work", allowUncommitted: false });
    assert.equal(made.ok, true, JSON.stringify(made.value));
    return made.value;
  };
  const ada = await create("Ada", null);
  const bo = await create("Bo", ada.missionId);
  // Both change the same line (a conflict); Ada also adds a file.
  writeFileSync(join(ada.path, "shared.txt"), "ada\n");
  writeFileSync(join(ada.path, "ada.txt"), "from ada\n");
  writeFileSync(join(bo.path, "shared.txt"), "bo\n");
  if (collected) {
    for (const worktree of [ada, bo]) {
      const snapshot = await pageInvoke(browser, "worktree_collect", { id: worktree.id });
      assert.equal(snapshot.ok, true, JSON.stringify(snapshot.value));
    }
  }

  const row = (id) => browser.$(`[data-pane="review"] .zv-worktree[data-worktree="${id}"]`);
  await showSideView(browser, "Source Control");
  await (await browser.$('.zv-view[data-view="scm"] button[aria-label="Review Agent Work"]')).click();
  await (await row(ada.id)).waitForDisplayed({ timeout: 20000 });

  return {
    program,
    browser,
    repo,
    ada,
    bo,
    row,
    mission: () => browser.$(`[data-pane="review"] .zv-mission[data-mission="${ada.missionId}"]`),
    async button(scope, label) {
      const found = await scope.$(`button=${label}`);
      await found.scrollIntoView({ block: "center" });
      return found;
    },
    noteOf: async (scope) => (await scope.$(".zv-review-note")).getProperty("textContent"),
    async stop() {
      await program.stop();
      rmSync(repo, { recursive: true, force: true });
    },
  };
}
