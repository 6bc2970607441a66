// The set-up both KESTRAVO e2e files share: a repository with one commit, a home signed in to the
// stand-in Claude Code scripted as planner and workers (tests/fixtures/agents/kestravo-bin), the program
// on that folder, trusted; and the look-ups of a KESTRAVO pane the tests wait on.
import { cpSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startProgram } from "./harness.mjs";
import { openFolder, trustFolder, waitForPage, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");

export const page = { program: null, browser: null, scratch: null, repo: null, shown: '[data-pane="kestravo"]' };

export const git = (...args) => execFileSync("git", args, { cwd: page.repo, encoding: "utf8" }).trim();

// Starts the program; each worker takes `workMs` to do its task.
export async function startMissionProgram(workMs) {
  page.scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-kestravo-")));
  page.repo = join(page.scratch, "project");
  execFileSync("mkdir", [page.repo]);
  execFileSync("git", ["init", "--quiet", "--initial-branch=main"], { cwd: page.repo });
  writeFileSync(join(page.repo, "README.md"), "# project\n");
  git("add", "README.md");
  git("-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "--quiet", "-m", "start");
  const home = join(page.scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  delete process.env.CLAUDE_CONFIG_DIR;
  delete process.env.CODEX_HOME;
  process.env.PATH = `${join(fixtures, "kestravo-bin")}:/usr/local/bin:/usr/bin:/bin`;
  process.env.KESTRAVO_FAKE_WORK_MS = String(workMs);
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  page.program = await startProgram();
  page.browser = page.program.browser;
  await waitForPage(page.browser);
  await openFolder(page.browser, page.repo);
  await trustFolder(page.browser);
  return page.browser;
}

export async function stopMissionProgram() {
  await page.program?.stop();
  if (page.scratch) rmSync(page.scratch, { recursive: true, force: true });
}

// The pane the helpers look at: the first KESTRAVO pane, or the one of a given mission.
export const paneOf = (id) => `[data-pane="kestravo"][data-mission-id="${id}"]`;
export const showMission = (id) => {
  page.shown = paneOf(id);
};
export const pane = () => page.browser.$(page.shown);
export const missionState = () =>
  page.browser.execute((sel) => document.querySelector(`${sel} [data-mission-state]`)?.dataset.missionState ?? null, page.shown);
export const taskStates = () =>
  page.browser.execute(
    (sel) => Object.fromEntries([...document.querySelectorAll(`${sel} [data-task-row]`)].map((r) => [r.dataset.taskRow, r.dataset.taskState])),
    page.shown,
  );
export const feedKinds = () =>
  page.browser.execute((sel) => [...document.querySelectorAll(`${sel} [data-event-kind]`)].map((e) => e.dataset.eventKind), page.shown);

// What the pane says when it is not where the test waits for it: the form's refusal, the mission's
// error, or its state.
const paneSays = () =>
  page.browser.execute((sel) => {
    const p = document.querySelector(sel);
    const refusal = p?.querySelector('[data-error-for="form"]')?.textContent;
    const error = p?.querySelector("[data-mission-error]")?.textContent;
    const state = p?.querySelector("[data-mission-state]")?.dataset.missionState;
    return refusal ?? error ?? state ?? p?.textContent?.slice(0, 200) ?? "no pane";
  }, page.shown);

export async function waitForState(wanted, timeout) {
  try {
    await waitUntil(page.browser, async () => wanted.includes(await missionState()), `the mission to be ${wanted.join(" or ")}`, timeout);
  } catch (error) {
    throw new Error(`${error.message}; the pane says: ${await paneSays()}`);
  }
  return missionState();
}
