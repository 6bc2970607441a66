// Agent worktrees through the real program: a fixture repository, two agents, collect, conflict check,
// integrate, verify, diff and remove, every call made from the page the way the interface makes it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";

let program;
let browser;
let repo;

function git(...args) {
  return execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", ...args], {
    cwd: repo,
    encoding: "utf8",
  });
}

async function call(command, args) {
  const answer = await withTimeout(pageInvoke(browser, command, args), 60000, command);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value ?? answer.failed)}`);
  return answer.value;
}

before(async () => {
  repo = realpathSync(mkdtempSync(join(tmpdir(), "zolt-e2e-repo-")));
  git("init", "--quiet", "--initial-branch=main");
  writeFileSync(join(repo, "a.txt"), "one\ntwo\n");
  git("add", "-A");
  git("commit", "--quiet", "-m", "base");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
});

test("worktree commands need a trusted folder, then carry two agents to a review branch", async () => {
  await call("workspace_open", { paths: [repo] });
  const refused = await pageInvoke(browser, "worktree_check", {});
  assert.equal(refused.ok, false);
  assert.equal(refused.value.message, "trust this folder to use source control");
  await call("workspace_trust_set", { trusted: true });

  const check = await call("worktree_check", {});
  assert.equal(check.repoRoot, repo);
  assert.equal(check.unavailable, null);
  const one = await call("worktree_create", { missionId: null, owner: "Agent one", objective: null, allowUncommitted: false });
  const two = await call("worktree_create", { missionId: one.missionId, owner: "Agent two", objective: null, allowUncommitted: false });
  assert.match(one.branch, new RegExp(`^zolt/${one.missionId}/agent-one-${one.id}$`));
  writeFileSync(join(one.path, "one.txt"), "1\n");
  writeFileSync(join(two.path, "two.txt"), "2\n");

  for (const w of [one, two]) {
    const snapshot = await call("worktree_collect", { id: w.id });
    assert.equal(snapshot.files.length, 1);
  }
  const conflicts = await call("worktree_conflicts", { missionId: one.missionId });
  assert.deepEqual(conflicts.pairs, []);
  assert.deepEqual(conflicts.checked, [one.id, two.id]);

  const outcome = await call("worktree_integrate", { missionId: one.missionId, ids: [one.id, two.id] });
  assert.deepEqual(outcome.integrated, [one.id, two.id]);
  assert.equal(readFileSync(join(outcome.reviewPath, "two.txt"), "utf8"), "2\n");

  const verified = await call("worktree_verify", {
    target: "review",
    id: one.missionId,
    command: "test -f one.txt && test -f two.txt",
    timeoutSecs: 10,
  });
  assert.equal(verified.passed, true);

  const diff = await call("worktree_diff", { id: one.id });
  assert.equal(diff.files, 1);
  assert.match(diff.text, /\+1/);
  const listed = await call("worktree_list", {});
  assert.deepEqual(listed.map((w) => w.present), [true, true]);
  const missions = await call("worktree_missions", {});
  assert.equal(missions[0].reviewPresent, true);

  const removed = await call("worktree_remove", { id: two.id, force: false });
  assert.equal(removed.branchDeleted, true);
  assert.equal(existsSync(two.path), false);
});
