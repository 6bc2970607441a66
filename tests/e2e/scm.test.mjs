// The Source Control view in the real window: changes, staging and committing in an untrusted folder
// without any of the repository's own programs running, then the same in a trusted one, all by clicking.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, withTimeout } from "./harness.mjs";
import { answerDialog, openFolder, showSideView, trustFolder, waitForPage } from "./views.mjs";

// Git in the fixture and in the program reads no user or system configuration.
process.env.GIT_CONFIG_GLOBAL = "/dev/null";
process.env.GIT_CONFIG_NOSYSTEM = "1";

let program;
let browser;
let repo;
let markers;

// The programs of the repository's own configuration that ran, by the marker each one leaves.
function ranPrograms() {
  return readdirSync(markers).sort();
}

function git(...args) {
  return execFileSync("git", args, { cwd: repo, encoding: "utf8" }).trim();
}

before(async () => {
  repo = realpathSync(mkdtempSync(join(tmpdir(), "zolt-scm-")));
  git("init", "--quiet", "--initial-branch=main");
  git("config", "user.name", "Test Author");
  git("config", "user.email", "author@example.invalid");
  writeFileSync(join(repo, "tracked.txt"), "one\n");
  git("add", "tracked.txt");
  git("commit", "--quiet", "-m", "First commit");
  writeFileSync(join(repo, "tracked.txt"), "one\ntwo\n");
  writeFileSync(join(repo, "new file.txt"), "hello\n");
  writeFileSync(join(repo, "restricted.txt"), "made in Restricted Mode\n");

  // Hooks and a filter of the repository's own, each leaving a marker when it runs.
  markers = realpathSync(mkdtempSync(join(tmpdir(), "zolt-scm-ran-")));
  const script = (name, body) => {
    const path = join(repo, ".git", `${name}.sh`);
    writeFileSync(path, `#!/bin/sh\ntouch '${markers}/${name}'\n${body}\n`);
    chmodSync(path, 0o755);
    return path;
  };
  mkdirSync(join(repo, ".git", "own-hooks"));
  for (const hook of ["pre-commit", "post-commit", "post-index-change"]) {
    writeFileSync(join(repo, ".git", "own-hooks", hook), readFileSync(script(hook, "exit 0")));
    chmodSync(join(repo, ".git", "own-hooks", hook), 0o755);
  }
  git("config", "core.hooksPath", join(repo, ".git", "own-hooks"));
  git("config", "filter.mark.clean", script("clean", "exec cat"));
  writeFileSync(join(repo, ".git", "info", "attributes"), "*.txt filter=mark\n");

  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
  if (markers) rmSync(markers, { recursive: true, force: true });
});

const view = () => browser.$('.zv-view[data-view="scm"]');
const fileRow = (group, name) => browser.$(`.zv-view[data-view="scm"] .zv-file[data-group="${group}"][data-path$="/${name}"]`);

async function clickIn(row, label) {
  await row.moveTo();
  const button = await row.$(`button[aria-label="${label}"]`);
  await withTimeout(button.click(), 10000, `clicking ${label}`);
}

test("an untrusted folder shows its changes and commits without running the repository's programs", async () => {
  await openFolder(browser, repo);
  await showSideView(browser, "Source Control");
  const note = await browser.$('.zv-view[data-view="scm"] .zv-restricted-git');
  await note.waitForDisplayed({ timeout: 15000 });
  assert.match(await note.getText(), /^Restricted Mode: git works here/);
  await (await fileRow("changes", "tracked.txt")).waitForDisplayed({ timeout: 15000 });
  const row = await fileRow("untracked", "restricted.txt");
  await row.waitForDisplayed({ timeout: 15000 });
  // The status bar shows the branch, with the mark of changes.
  const branch = () => browser.execute(() => document.querySelector('.status-bar button[title="Source Control"]')?.textContent ?? "");
  await browser.waitUntil(async () => (await branch()) === "main*", { timeout: 10000, timeoutMsg: "the status bar showed no branch" });
  assert.equal(await (await browser.$('.zv-view[data-view="scm"] button[aria-label="Pull"]')).isEnabled(), false);

  await clickIn(row, "Stage");
  await (await fileRow("staged", "restricted.txt")).waitForDisplayed({ timeout: 15000 });
  const message = await (await view()).$('textarea[aria-label="Commit message"]');
  await message.setValue("Commit in Restricted Mode");
  await (await view()).$(".zv-commit-button").then((b) => b.click());
  const done = await (await view()).$(".zv-note-ok");
  await done.waitForDisplayed({ timeout: 15000 });
  assert.equal(await done.getText(), `Committed ${git("rev-parse", "--short", "HEAD")}`);
  assert.equal(git("show", "--name-only", "--format=%s", "HEAD"), "Commit in Restricted Mode\n\nrestricted.txt");
  const entry = await browser.$(`.zv-view[data-view="scm"] .zv-commit-entry[data-oid="${git("rev-parse", "HEAD")}"]`);
  await entry.waitForDisplayed({ timeout: 15000 });
  assert.deepEqual(ranPrograms(), []);
  assert.equal(existsSync(join(markers, "pre-commit")), false);
});

test("staging a file and committing it shows the commit in the history", async () => {
  await trustFolder(browser);

  const untracked = await fileRow("untracked", "new file.txt");
  await untracked.waitForDisplayed({ timeout: 15000 });
  await (await fileRow("changes", "tracked.txt")).waitForDisplayed({ timeout: 15000 });

  const badge = () => browser.execute(() => document.querySelector('.activity-item[aria-label="Source Control"] .badge')?.textContent ?? "");
  await browser.waitUntil(async () => (await badge()) === "2", { timeout: 10000, timeoutMsg: "the badge did not count two files" });

  await clickIn(untracked, "Stage");
  const staged = await fileRow("staged", "new file.txt");
  await staged.waitForDisplayed({ timeout: 15000 });

  const message = await (await view()).$('textarea[aria-label="Commit message"]');
  await message.setValue("Add the new file");
  await (await view()).$(".zv-commit-button").then((b) => b.click());

  const note = await (await view()).$(".zv-note-ok");
  // The note of the commit in Restricted Mode is still shown until this one replaces it.
  await browser.waitUntil(async () => git("log", "-1", "--format=%s") === "Add the new file", {
    timeout: 15000,
    timeoutMsg: "the commit was not made",
  });
  const short = git("rev-parse", "--short", "HEAD");
  await browser.waitUntil(async () => (await note.getText()) === `Committed ${short}`, { timeout: 15000 });
  // In the trusted folder the repository's hooks and filter run as git runs them.
  assert.deepEqual(ranPrograms(), ["clean", "post-commit", "post-index-change", "pre-commit"]);
  // Only the staged file went into the commit; the other change is still waiting.
  assert.equal(git("show", "--name-only", "--format=", "HEAD"), "new file.txt");
  assert.equal(git("status", "--porcelain"), "M tracked.txt");

  const entry = await browser.$(`.zv-view[data-view="scm"] .zv-commit-entry[data-oid="${git("rev-parse", "HEAD")}"]`);
  await entry.waitForDisplayed({ timeout: 15000 });
  assert.match(await entry.getProperty("textContent"), /^Add the new file[0-9a-f]{7} · Test Author/);
  await browser.waitUntil(async () => !(await (await fileRow("staged", "new file.txt")).isExisting()), { timeout: 10000 });
  assert.equal(await (await fileRow("changes", "tracked.txt")).isDisplayed(), true);
  await browser.waitUntil(async () => (await badge()) === "1", { timeout: 10000, timeoutMsg: "the badge did not follow the commit" });
});

test("committing without a message is refused", async () => {
  const message = await (await view()).$('textarea[aria-label="Commit message"]');
  await message.clearValue();
  await (await view()).$(".zv-commit-button").then((b) => b.click());
  const note = await (await view()).$(".zv-note");
  await browser.waitUntil(async () => (await note.getText()) === "Enter a commit message.", { timeout: 10000 });
  assert.equal(git("rev-list", "--count", "HEAD"), "3");
});

test("with nothing staged, committing offers to stage all first", async () => {
  const message = await (await view()).$('textarea[aria-label="Commit message"]');
  await message.setValue("Second line");
  await (await view()).$(".zv-commit-button").then((b) => b.click());
  await answerDialog(browser, "Stage All and Commit");
  const note = await (await view()).$(".zv-note");
  await browser.waitUntil(async () => /^Committed [0-9a-f]{7}$/.test(await note.getText()), { timeout: 15000 });
  assert.equal(git("log", "-1", "--format=%s"), "Second line");
  assert.equal(git("status", "--porcelain"), "");

  // A clean repository has nothing to offer.
  await message.setValue("Nothing");
  await (await view()).$(".zv-commit-button").then((b) => b.click());
  await browser.waitUntil(async () => (await note.getText()) === "There are no changes to commit.", { timeout: 10000 });
  assert.equal(git("rev-list", "--count", "HEAD"), "4");
});

test("discarding a change asks first and restores the file", async () => {
  writeFileSync(join(repo, "tracked.txt"), "scribbled\n");
  await (await view()).$('button[aria-label="Refresh"]').then((b) => b.click());
  const row = await fileRow("changes", "tracked.txt");
  await row.waitForDisplayed({ timeout: 15000 });
  await clickIn(row, "Discard Changes");
  await answerDialog(browser, "Discard");
  await row.waitForExist({ reverse: true, timeout: 15000 });
  assert.equal(readFileSync(join(repo, "tracked.txt"), "utf8"), "one\ntwo\n");
});

test("amend rewrites the last commit's message", async () => {
  const before = git("rev-list", "--count", "HEAD");
  await (await view()).$(".zv-amend input").then((box) => box.click());
  const message = await (await view()).$('textarea[aria-label="Commit message"]');
  // The box still holds the last test's text; a re-render can put it back between WebDriver's clear
  // and the typing, so type again until the box holds exactly the new message.
  await browser.waitUntil(
    async () => {
      await message.setValue("Second line, reworded");
      return (await message.getValue()) === "Second line, reworded";
    },
    { timeout: 15000, interval: 200 },
  );
  const button = await (await view()).$(".zv-commit-button");
  assert.match(await button.getText(), /Amend/);
  await button.click();
  const note = await (await view()).$(".zv-note");
  await browser.waitUntil(async () => /^Amended [0-9a-f]{7}$/.test(await note.getText()), { timeout: 15000 });
  assert.equal(await note.getText(), `Amended ${git("rev-parse", "--short", "HEAD")}`);
  assert.equal(git("log", "-1", "--format=%s"), "Second line, reworded");
  assert.equal(git("rev-list", "--count", "HEAD"), before);
  const entry = await browser.$(`.zv-view[data-view="scm"] .zv-commit-entry[data-oid="${git("rev-parse", "HEAD")}"]`);
  await entry.waitForExist({ timeout: 15000 });
});

test("a folder outside any repository offers to initialize one", async () => {
  const plain = realpathSync(mkdtempSync(join(tmpdir(), "zolt-plain-")));
  try {
    writeFileSync(join(plain, "notes.txt"), "notes\n");
    await openFolder(browser, plain);
    await trustFolder(browser);
    await showSideView(browser, "Source Control");
    const init = await (await view()).$("button=Initialize Repository");
    await init.waitForDisplayed({ timeout: 15000 });
    await withTimeout(init.click(), 10000, "initializing");
    const row = await fileRow("untracked", "notes.txt");
    await row.waitForDisplayed({ timeout: 15000 });
    assert.equal(execFileSync("git", ["rev-parse", "--show-toplevel"], { cwd: plain, encoding: "utf8" }).trim(), plain);
  } finally {
    rmSync(plain, { recursive: true, force: true });
  }
});
