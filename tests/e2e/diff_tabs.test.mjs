// Files and diffs in the real window: with an editor open, further files and a file's diff become tabs
// of that editor's group instead of new splits; the diff shows the index and the working file side by
// side, and the working side edits and saves the file itself.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, withTimeout } from "./harness.mjs";
import { openFolder, showSideView, treeRow, trustFolder, waitForPage, waitGone, waitUntil } from "./views.mjs";

process.env.GIT_CONFIG_GLOBAL = "/dev/null";
process.env.GIT_CONFIG_NOSYSTEM = "1";

let program;
let browser;
let repo;

const git = (...args) => execFileSync("git", args, { cwd: repo, encoding: "utf8" }).trim();

before(async () => {
  repo = realpathSync(mkdtempSync(join(tmpdir(), "zolt-diff-")));
  git("init", "--quiet", "--initial-branch=main");
  git("config", "user.name", "Test Author");
  git("config", "user.email", "author@example.invalid");
  for (const name of ["one.txt", "two.txt", "three.txt"]) writeFileSync(join(repo, name), `${name}\n`);
  writeFileSync(join(repo, "notes.md"), "alpha\nbeta\ngamma\n");
  git("add", ".");
  git("commit", "--quiet", "-m", "Base");
  writeFileSync(join(repo, "notes.md"), "alpha\nBETA\ngamma\n");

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

// For each editor or diff tab: its title and the group it lies in (as an index over the groups).
function textTabs() {
  return browser.execute(() => {
    const groups = [...document.querySelectorAll(".dv-groupview")];
    return [...document.querySelectorAll(".tab.type-editor, .tab.type-diff")].map((tab) => {
      const group = tab.closest(".dv-groupview") ?? tab.closest(".dv-tabs-and-actions-container")?.parentElement;
      return { title: tab.getAttribute("title"), group: groups.indexOf(group) };
    });
  });
}

test("three files and a diff opened one after another are tabs of the one editor group", async () => {
  await showSideView(browser, "Explorer");
  for (const name of ["one.txt", "two.txt", "three.txt"]) {
    await (await treeRow(browser, join(repo, name))).click({ button: "right" });
    const open = await browser.$('//div[@role="menuitem"][normalize-space(.)="Open"]');
    await open.waitForExist({ timeout: 5000 });
    await open.click();
    // The menu is gone before the next row is asked for its own, so its "Open" is never this one's.
    await open.waitForExist({ timeout: 10000, reverse: true });
    // Opened for good: not the preview tab that the next file would take over.
    await waitFor(
      () => browser.execute((name) => !!document.querySelector(`.tab.type-editor[title="${name}"]:not(.preview)`), name),
      `${name} did not open for good`,
    );
  }
  await showSideView(browser, "Source Control");
  const change = await browser.$(`.zv-view[data-view="scm"] .zv-file[data-group="changes"][data-path$="/notes.md"]`);
  await change.waitForDisplayed({ timeout: 15000 });
  await withTimeout(change.click(), 10000, "opening the diff");
  await waitFor(async () => (await textTabs()).some((t) => t.title === "notes.md (changes)"), "the diff did not open");

  const tabs = await textTabs();
  assert.deepEqual(
    tabs.map((t) => t.title),
    ["one.txt", "two.txt", "three.txt", "notes.md (changes)"],
  );
  assert.equal(new Set(tabs.map((t) => t.group)).size, 1, `the tabs lie in several groups: ${JSON.stringify(tabs)}`);
  const groups = await browser.execute(() => document.querySelectorAll(".dv-groupview").length);
  assert.equal(groups, 1, "a new pane split the canvas");

  // Opening the same diff again brings the open one forward.
  await withTimeout(change.click(), 10000, "opening the diff again");
  assert.equal((await textTabs()).length, 4);
});

test("the diff shows the index and the working file side by side, and the working side saves the file", async () => {
  const pane = await browser.$('[data-pane="diff"][data-staged="false"]');
  await pane.waitForDisplayed({ timeout: 15000 });
  const original = await pane.$(".editor.original .view-lines");
  const modified = await pane.$(".editor.modified .view-lines");
  await original.waitForDisplayed({ timeout: 20000, timeoutMsg: "no left side" });
  await modified.waitForDisplayed({ timeout: 20000, timeoutMsg: "no right side" });
  const sides = await browser.execute(() => {
    const box = (sel) => document.querySelector(`[data-pane="diff"] ${sel}`)?.getBoundingClientRect();
    const left = box(".editor.original");
    const right = box(".editor.modified");
    const text = (sel) => document.querySelector(`[data-pane="diff"] ${sel} .view-lines`)?.textContent ?? "";
    return { leftX: left.x, rightX: right.x, leftWidth: left.width, left: text(".editor.original"), right: text(".editor.modified") };
  });
  assert.ok(sides.leftWidth > 100 && sides.rightX > sides.leftX + 100, `the sides are not side by side: ${JSON.stringify(sides)}`);
  assert.match(sides.left, /beta/);
  assert.match(sides.right, /BETA/);

  // Type at the end of the working side; the tab gets the unsaved mark, Ctrl+S writes the file.
  await modified.click();
  await browser.keys(["Control", "End"]);
  await browser.keys("delta");
  await (await browser.$(".tab.type-diff .tab-dirty")).waitForExist({ timeout: 10000, timeoutMsg: "no unsaved mark on the diff tab" });
  await browser.keys(["Control", "s"]);
  await waitFor(() => readFileSync(join(repo, "notes.md"), "utf8") === "alpha\nBETA\ngamma\ndelta", "the edit did not reach the file");
  await waitGone(browser, ".tab.type-diff .tab-dirty", "the mark stayed");

  // The editor of the same file shows the same document.
  await (await browser.$(".tab.type-editor[title='one.txt']")).click();
  await showSideView(browser, "Explorer");
  await (await treeRow(browser, join(repo, "notes.md"))).doubleClick();
  await waitFor(
    () =>
      browser.execute(
        (path) => document.querySelector(`.zv-editor-pane[data-path="${path}"] .view-lines`)?.textContent.includes("delta") ?? false,
        join(repo, "notes.md"),
      ),
    "the editor does not show the edit",
  );
});
