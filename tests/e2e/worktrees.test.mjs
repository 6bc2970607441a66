// Agent worktrees through the real program: a fixture repository, two agents, collect, conflict check,
// integrate, verify, diff and remove, every call made from the page the way the interface makes it.
// Then a (fake) agent launched in a worktree of its own from the window: its BRINDAXEL run verifies in
// that worktree, which shares the trusted repository's trust, and is refused once the repository is in
// Restricted Mode.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { focusWindow, openPaletteWith, press, type } from "./keys.mjs";
import { answerDialog, openFolder, setField, trustFolder, waitUntil } from "./views.mjs";
import { agentComposer, clickWhenReady, launchFakeClaude, paneHeaderSelector } from "./launch_agent.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let repo;
let scratch;
let project;

function gitIn(cwd, ...args) {
  return execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", ...args], { cwd, encoding: "utf8" });
}
const git = (...args) => gitIn(repo, ...args);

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

  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-e2e-agent-wt-")));
  project = join(scratch, "project");
  execFileSync("mkdir", [project]);
  gitIn(project, "init", "--quiet", "--initial-branch=main");
  writeFileSync(join(project, "README.md"), "# project\n");
  gitIn(project, "add", "-A");
  gitIn(project, "commit", "--quiet", "-m", "base");
  cpSync(join(fixtures, "home-signed-in"), join(scratch, "home"), { recursive: true });
  process.env.HOME = join(scratch, "home");
  // The pty fake agent: busy for a second after each message, and a correction ("Verification failed")
  // has it write fixed.txt in its own working folder.
  process.env.PATH = `${join(fixtures, "pty-bin")}:/usr/local/bin:/usr/bin:/bin`;
  process.env.FAKE_AGENT_BUSY_SECONDS = "1";
  process.env.FAKE_AGENT_FIX_FILE = "fixed.txt";
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }

  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  // The composer under test is the terminal view's; the page reads the setting at start.
  await call("settings_set_user", { key: "agents.claudeView", value: "terminal" });
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
  if (scratch) rmSync(scratch, { recursive: true, force: true });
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


const composer = agentComposer;

const click = (selector, what) => clickWhenReady(browser, selector, what);

async function launchInWorktree() {
  await launchFakeClaude(browser, { isolation: "worktree" });
}

const brindoRun = () =>
  browser.execute((c) => {
    const run = document.querySelector(`${c} [data-brindo-run]`);
    if (!run) return null;
    const verifications = [...run.querySelectorAll('[data-list="verifications"] > li')].map((li) => ({ passed: li.dataset.passed, output: li.querySelector(".zc-output")?.textContent ?? "" }));
    return { phase: run.dataset.phase, verifications };
  }, composer);

async function startBrindo(command, task) {
  if ((await browser.execute(() => document.querySelector('[data-pane-header] [data-action="brindo-toggle"]')?.getAttribute("aria-pressed"))) !== "true") {
    await click('[data-pane-header] [data-action="brindo-toggle"]', "switching BRINDAXEL on");
  }
  await setField(browser, `${composer} [data-field="verify-command"]`, command);
  await setField(browser, `${composer} [data-field="max-rounds"]`, "2");
  await setField(browser, `${composer} [data-field="timeout"]`, "30");
  await setField(browser, `${composer} [data-composer-input]`, task);
  await click(`${composer} [data-action="queue-message"]`, "starting the run");
}

test("an agent in its own worktree of a trusted repository gets BRINDAXEL there; Restricted Mode refuses it", async () => {
  await openFolder(browser, project);
  await trustFolder(browser);
  await launchInWorktree();
  await waitUntil(
    browser,
    () => browser.execute((c) => document.querySelector(`${c} [data-screen]`)?.dataset.screen === "prompt", composer),
    "the worktree agent's composer does not see its prompt",
    30000,
  );
  const [worktree] = (await call("worktree_list", {})).filter((w) => w.repoRoot === project);
  assert.ok(worktree?.sessionId, `the agent's worktree is not bound to its session: ${JSON.stringify(worktree)}`);
  // The pane's header line names the folder the agent works in: its worktree, not the repository.
  const header = await paneHeaderSelector(browser, '.zv-session[data-kind="agent"]');
  await waitUntil(
    browser,
    () => browser.execute((h) => document.querySelector(`${h} [data-session-cwd]`)?.dataset.sessionCwd ?? null, header).then((shown) => shown === worktree.path),
    async () => `the header names ${await browser.execute((h) => document.querySelector(`${h} [data-session-cwd]`)?.dataset.sessionCwd ?? null, header)}, not the worktree ${worktree.path}`,
  );

  // Fails until the agent has written its fix, and says where it ran.
  await startBrindo("pwd; test -f fixed.txt", "make the check pass");
  await waitUntil(browser, async () => ["passed", "failed", "cancelled"].includes((await brindoRun())?.phase), "the run did not finish", 90000);
  const run = await brindoRun();
  assert.equal(run.phase, "passed", JSON.stringify(run));
  assert.deepEqual(run.verifications.map((v) => v.passed), ["false", "true"]);
  for (const v of run.verifications) assert.equal(v.output.split("\n")[0], worktree.path);
  assert.equal(existsSync(join(worktree.path, "fixed.txt")), true);
  assert.equal(existsSync(join(project, "fixed.txt")), false);

  // The same repository in Restricted Mode: its worktree is no longer trusted either.
  focusWindow();
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type("Manage Trust");
  press("Return");
  await answerDialog(browser, "Restricted Mode");
  await waitUntil(browser, async () => (await call("workspace_trust_get", {})).state === "restricted", "the folder did not go to Restricted Mode");
  await startBrindo("true", "a task that must not start");
  await waitUntil(
    browser,
    () => browser.execute((c) => document.querySelector(`${c} [data-composer-error]`)?.textContent ?? "", composer).then((t) => t.includes("trust this folder to run verification commands in it")),
    "the start in Restricted Mode was not refused with the trust message",
  );
  assert.equal((await brindoRun()).phase, "passed");
});
