// The merge editor in the real window: a file git could not merge opens from Source Control with both
// sides and the result, the conflict count follows the result, next and previous move between the
// blocks, and Complete Merge is refused while blocks remain, then saves the result and stages it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, withTimeout } from "./harness.mjs";
import { openFolder, showSideView, trustFolder, waitForPage, waitGone, waitUntil } from "./views.mjs";

// Git in the fixture and in the program reads no user or system configuration.
process.env.GIT_CONFIG_GLOBAL = "/dev/null";
process.env.GIT_CONFIG_NOSYSTEM = "1";

let program;
let browser;
let repo;
let file;

const git = (...args) => execFileSync("git", args, { cwd: repo, encoding: "utf8" }).trim();

const BASE = ["header", "first", "2", "3", "4", "5", "6", "7", "8", "last", "footer", ""].join("\n");

before(async () => {
  repo = realpathSync(mkdtempSync(join(tmpdir(), "zolt-merge-")));
  file = join(repo, "story.txt");
  git("init", "--quiet", "--initial-branch=main");
  git("config", "user.name", "Test Author");
  git("config", "user.email", "author@example.invalid");
  writeFileSync(file, BASE);
  git("add", ".");
  git("commit", "--quiet", "-m", "Base");
  git("checkout", "--quiet", "-b", "feature");
  writeFileSync(file, BASE.replace("first", "first from feature").replace("last", "last from feature"));
  git("commit", "--quiet", "-am", "Feature");
  git("checkout", "--quiet", "main");
  writeFileSync(file, BASE.replace("first", "first from main").replace("last", "last from main"));
  git("commit", "--quiet", "-am", "Main");
  // The merge stops on the conflict: git exits with status 1.
  assert.throws(() => git("merge", "--quiet", "--no-edit", "feature"));
  assert.equal(git("diff", "--name-only", "--diff-filter=U"), "story.txt");

  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
});

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

// The lines (from 1) where the file's conflict blocks start, as git wrote them.
function blockStarts(text) {
  return text
    .split("\n")
    .map((line, i) => (line.startsWith("<<<<<<< ") ? i + 1 : 0))
    .filter(Boolean);
}

const countText = () => browser.execute(() => document.querySelector('[data-pane="merge"] .zv-merge-count')?.textContent ?? "");
const cursorLine = () =>
  browser.execute(() => Number(document.querySelector('[data-pane="merge"] .zv-merge-result')?.getAttribute("data-cursor-line") ?? 0));

async function press(action) {
  const button = await browser.$(`[data-pane="merge"] button[data-action="${action}"]`);
  await withTimeout(button.click(), 10000, `clicking ${action}`);
}

async function pressIcon(label) {
  const button = await browser.$(`[data-pane="merge"] button[aria-label="${label}"]`);
  await withTimeout(button.click(), 10000, `clicking ${label}`);
}

async function expectCursor(line, what) {
  await waitFor(async () => (await cursorLine()) === line, `${what}: the cursor is on line ${await cursorLine()}, not ${line}`);
}

test("a conflicted file opens from Source Control in the merge editor", async () => {
  await showSideView(browser, "Source Control");
  const row = await browser.$(`.zv-view[data-view="scm"] .zv-file[data-group="conflicts"][data-path="${file}"]`);
  await row.waitForDisplayed({ timeout: 20000, timeoutMsg: "the conflicted file is not listed" });
  await row.click();

  await (await browser.$('[data-pane="merge"] .zv-merge-result .view-lines')).waitForDisplayed({ timeout: 30000 });
  await waitFor(
    () => browser.execute(() => !!document.querySelector('.tab.type-merge[title="Merging: story.txt"]')),
    "no merge tab with its title",
  );
  await waitFor(async () => (await countText()) === "2 conflicts remaining", "the count of two blocks is not shown");

  const sides = await browser.execute(() =>
    [...document.querySelectorAll('[data-pane="merge"] .zv-merge-side .view-lines')].map((el) => el.textContent.replaceAll("\u00a0", " ")),
  );
  assert.equal(sides.length, 2);
  assert.match(sides[0], /first from main/);
  assert.doesNotMatch(sides[0], /from feature/);
  assert.match(sides[1], /first from feature/);
  assert.doesNotMatch(sides[1], /from main/);
});

test("next and previous move between the blocks and wrap round", async () => {
  const [first, second] = blockStarts(readFileSync(file, "utf8"));
  assert.ok(first > 1 && second > first, `unexpected blocks ${first}, ${second}`);
  await expectCursor(1, "at the start");
  await pressIcon("Next Conflict");
  await expectCursor(first, "next from the top");
  await pressIcon("Next Conflict");
  await expectCursor(second, "next from the first block");
  await pressIcon("Next Conflict");
  await expectCursor(first, "next from the last block wraps round");
  await pressIcon("Previous Conflict");
  await expectCursor(second, "previous from the first block wraps round");
  await pressIcon("Previous Conflict");
  await expectCursor(first, "previous from the second block");
});

test("Complete Merge is refused while blocks remain", async () => {
  const before = readFileSync(file, "utf8");
  await press("complete");
  const note = await browser.$('[data-pane="merge"] .zv-merge-refused');
  await note.waitForDisplayed({ timeout: 15000 });
  assert.equal(await note.getText(), "Resolve the 2 remaining conflicts before completing the merge.");
  assert.equal(readFileSync(file, "utf8"), before);
  assert.equal(git("diff", "--name-only", "--diff-filter=U"), "story.txt");
  assert.equal(await (await browser.$('[data-pane="merge"]')).isExisting(), true);
});

test("Resolve with Agent opens the agent launcher with a task naming the file", async () => {
  await press("resolve-with-agent");
  const objective = await browser.$('[data-launcher] [data-field="objective"]');
  await objective.waitForDisplayed({ timeout: 15000, timeoutMsg: "the launcher did not open" });
  const task = await objective.getValue();
  assert.match(task, /^Resolve the merge conflicts in story\.txt\. It has 2 conflict blocks/);
  await browser.execute(() => [...document.querySelectorAll("[data-launcher] button")].find((b) => b.textContent === "Cancel")?.click());
  await waitGone(browser, "[data-launcher]", "the launcher stayed open");
});

test("after resolving, Complete Merge writes the result, stages it and closes the pane", async () => {
  // The cursor is on the first block: take the current side there, then the incoming side of the other.
  await press("take-current");
  await waitFor(async () => (await countText()) === "1 conflict remaining", "the count did not follow the first block");
  // The refusal follows the count.
  await waitFor(
    () => browser.execute(() => document.querySelector('[data-pane="merge"] .zv-merge-refused')?.textContent === "Resolve the remaining conflict before completing the merge."),
    "the refusal did not follow the count",
  );
  await pressIcon("Next Conflict");
  await press("take-incoming");
  await waitFor(async () => (await countText()) === "No conflicts remaining", "the count did not reach none");
  await waitGone(browser, '[data-pane="merge"] .zv-merge-refused', "the refusal stayed after the last block");
  // Nothing is written before the merge is completed.
  assert.match(readFileSync(file, "utf8"), /<<<<<<< /);

  await press("complete");
  await waitGone(browser, '[data-pane="merge"]', "the merge pane stayed open", 30000);
  assert.equal(readFileSync(file, "utf8"), BASE.replace("first", "first from main").replace("last", "last from feature"));
  assert.equal(git("diff", "--name-only", "--diff-filter=U"), "");
  assert.equal(git("status", "--porcelain"), "M  story.txt");
  // Source Control follows: the file is staged, no longer a conflict.
  await (await browser.$(`.zv-view[data-view="scm"] .zv-file[data-group="staged"][data-path="${file}"]`)).waitForDisplayed({
    timeout: 20000,
    timeoutMsg: "the staged file is not listed",
  });
  assert.equal(
    await browser.execute((path) => !!document.querySelector(`.zv-view[data-view="scm"] .zv-file[data-group="conflicts"][data-path="${path}"]`), file),
    false,
  );
});
