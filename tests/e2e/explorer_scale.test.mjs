// The Explorer with a folder of 50,000 entries: it opens, scrolls to the end and selects the last
// row while the page holds only the rows in view; keys move and extend the selection; a change on
// disk adds, updates and removes its rows without listing the folder again or losing the place; a
// dragged row moves its entry.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, waitForPage } from "./harness.mjs";
import { openFolder, treeRow, treeRowSelector, waitGone, waitUntil } from "./views.mjs";

const COUNT = 50_000;
const name = (i) => `item-${String(i).padStart(5, "0")}.txt`;

let program;
let browser;
let root;

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-explorer-scale-")));
  mkdirSync(join(root, "a-dir"));
  for (const child of ["one.txt", "two.txt", "three.txt"]) writeFileSync(join(root, "a-dir", child), "");
  for (let i = 0; i < COUNT; i++) writeFileSync(join(root, name(i)), "");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, root);
  await treeRow(browser, join(root, "a-dir"));
});

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

const tree = () => browser.$(".zv-explorer .zv-tree");
const rowsInPage = () => browser.execute(() => document.querySelectorAll(".zv-explorer .zv-tree [role=treeitem]").length);
const selectedPaths = () =>
  browser.execute(() => [...document.querySelectorAll('.zv-explorer .zv-tree [aria-selected="true"]')].map((r) => r.dataset.path));
const scrollTop = async () => browser.execute((el) => el.scrollTop, await tree());

// Real key presses into the program's window (WebDriver's keys do not hold Shift reliably).
function pressKeys(...chords) {
  const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "ZOLTMIRVA"]).toString().trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", window, "key", "--clearmodifiers", "--delay", "30", ...chords]);
}

async function focusTree() {
  const el = await tree();
  await waitUntil(browser, () => browser.execute((el) => (el.focus(), document.activeElement === el), el), "the tree did not take the focus");
}

test("a folder of 50,000 entries opens with only the rows in view in the page", async () => {
  const height = await browser.execute((el) => el.scrollHeight, await tree());
  // The roots, a-dir and every item: the list is as tall as all its rows.
  assert.ok(height >= (COUNT + 2) * 22, `the tree is ${height} px tall`);
  const drawn = await rowsInPage();
  assert.ok(drawn > 10 && drawn < 300, `${drawn} rows are in the page`);
});

test("scrolling to the end draws the last rows, and a click selects the last one", async () => {
  await browser.execute((el) => {
    el.scrollTop = el.scrollHeight;
  }, await tree());
  const last = join(root, name(COUNT - 1));
  const row = await treeRow(browser, last);
  await row.click();
  await waitUntil(browser, async () => (await row.getAttribute("aria-selected")) === "true", "the last row was not selected");
  assert.deepEqual(await selectedPaths(), [last]);
  assert.ok((await rowsInPage()) < 300, "scrolling kept the page small");
  assert.equal(await browser.$(treeRowSelector(join(root, "a-dir"))).isExisting(), false, "the first rows left the page");

  // The click opens the file in a preview editor once the selection is drawn, and that editor takes
  // the keyboard; the keys below go to the tree only after it has.
  await (await browser.$(`.zv-editor-pane[data-path="${last}"]`)).waitForExist({ timeout: 20000 });
  await browser
    .waitUntil(() => browser.execute(() => !!document.activeElement?.closest(".zv-editor-pane")), { timeout: 10000, interval: 100 })
    .catch(() => {});
  // Home goes back to the top and selects the root.
  await focusTree();
  pressKeys("Home");
  await waitUntil(browser, async () => JSON.stringify(await selectedPaths()) === JSON.stringify([root]), "Home did not select the root");
  assert.equal(await scrollTop(), 0);
});

test("arrow keys move the selection, Shift extends it, and a shift-click takes a range", async () => {
  const dir = join(root, "a-dir");
  await browser.execute((el) => {
    el.scrollTop = 0;
  }, await tree());
  await (await treeRow(browser, dir)).click();
  // The folder opens; its entries come in listing order (one, three, two).
  await treeRow(browser, join(dir, "one.txt"));
  await focusTree();
  pressKeys("Down");
  await waitUntil(browser, async () => JSON.stringify(await selectedPaths()) === JSON.stringify([join(dir, "one.txt")]), "Down did not move to the first child");
  pressKeys("shift+Down", "shift+Down");
  const three = [join(dir, "one.txt"), join(dir, "three.txt"), join(dir, "two.txt")];
  await waitUntil(browser, async () => JSON.stringify(await selectedPaths()) === JSON.stringify(three), "Shift+Down did not extend the selection");
  pressKeys("shift+Up");
  await waitUntil(browser, async () => (await selectedPaths()).length === 2, "Shift+Up did not shrink the selection");
  // Up goes from the row the selection last moved to (three.txt), one row at a time.
  pressKeys("Up");
  await waitUntil(browser, async () => JSON.stringify(await selectedPaths()) === JSON.stringify([join(dir, "one.txt")]), "Up did not move one row");
  pressKeys("Up");
  await waitUntil(browser, async () => JSON.stringify(await selectedPaths()) === JSON.stringify([dir]), "Up did not move to the folder");

  // Left closes the open folder; its entries leave the tree.
  pressKeys("Left");
  await waitGone(browser, treeRowSelector(join(dir, "one.txt")), "the row stayed");

  // A shift-click from the folder reaches far down the listing: every row between is selected.
  const far = join(root, name(200));
  await browser.execute((el) => {
    el.scrollTop = 22 * 190;
  }, await tree());
  await treeRow(browser, far);
  // Clicked by the page's own lookup: a handle taken before can name a row the tree has drawn anew.
  await waitUntil(
    browser,
    () =>
      browser.execute((selector) => {
        const row = document.querySelector(selector);
        row?.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true }));
        return !!row;
      }, treeRowSelector(far)),
    "the far row was not there to shift-click",
  );
  await waitUntil(browser, async () => (await selectedPaths()).includes(far), "the shift-click did not select its row");
  const drawn = await browser.execute(() =>
    [...document.querySelectorAll(".zv-explorer .zv-tree [role=treeitem]")].map((r) => [r.dataset.path, r.getAttribute("aria-selected") === "true"]),
  );
  for (const [path, selected] of drawn) {
    const index = Number(/item-(\d+)\.txt$/.exec(path)?.[1] ?? -1);
    if (index >= 0) assert.equal(selected, index <= 200, `${path} selected: ${selected}`);
  }
});

test("a change on disk adds, updates and removes its rows in place, without listing the folder again", async () => {
  await browser.execute((el) => {
    el.scrollTop = 22 * 20_000;
  }, await tree());
  const near = join(root, name(20_005));
  await treeRow(browser, near);
  const before = await scrollTop();
  // The page counts its calls per command from here on.
  await browser.execute(() => {
    window.__zoltIpcCounts = {};
  });
  const added = join(root, "item-20005a.txt");
  writeFileSync(added, "");
  await treeRow(browser, added);
  assert.ok(before > 0);
  assert.equal(await scrollTop(), before, "the new row did not move the view");
  // A folder that turns into a file: the row follows it to its place among the files.
  const dir = join(root, "item-20006.txt");
  rmSync(dir);
  mkdirSync(dir);
  await waitUntil(
    browser,
    () => browser.execute((path) => document.querySelector(`.zv-explorer [data-path="${CSS.escape(path)}"]`)?.dataset.kind !== "file", dir),
    "the row did not follow the change of kind",
  );
  await browser.execute((el) => {
    el.scrollTop = 0;
  }, await tree());
  assert.equal(await (await treeRow(browser, dir)).getAttribute("data-kind"), "dir");
  await browser.execute((el, top) => {
    el.scrollTop = top;
  }, await tree(), before);
  rmSync(dir, { recursive: true });
  writeFileSync(dir, "");
  await treeRow(browser, dir);
  unlinkSync(added);
  await waitGone(browser, treeRowSelector(added), "the added row stayed");
  // The view draws its rows again on the next frame; the row beside the change is still there then.
  await waitUntil(browser, () => browser.$(treeRowSelector(near)).isExisting(), "the row beside the change went away");
  const counts = await browser.execute(() => {
    const counts = window.__zoltIpcCounts;
    delete window.__zoltIpcCounts;
    return counts;
  });
  assert.ok((counts.fs_list_entries ?? 0) >= 1, `the changed entries were not looked up: ${JSON.stringify(counts)}`);
  assert.equal(counts.fs_list_dir ?? 0, 0, `the folder of 50,000 entries was listed again: ${JSON.stringify(counts)}`);
});

test("a row dragged onto the root's row moves the entry there", async () => {
  const dir = join(root, "a-dir");
  await browser.execute((el) => {
    el.scrollTop = 0;
  }, await tree());
  if ((await (await treeRow(browser, dir)).getAttribute("aria-expanded")) !== "true") await (await treeRow(browser, dir)).click();
  const from = join(dir, "two.txt");
  await treeRow(browser, from);
  await browser.execute(
    (from, to) => {
      const row = (path) => document.querySelector(`.zv-explorer [data-path="${CSS.escape(path)}"]`);
      const data = new DataTransfer();
      row(from).dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: data }));
      row(to).dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: data }));
      row(to).dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));
    },
    from,
    root,
  );
  await waitUntil(browser, () => existsSync(join(root, "two.txt")) && !existsSync(from), "the dragged file was not moved");
  await treeRow(browser, join(root, "two.txt"));
  await waitGone(browser, treeRowSelector(from), "the moved row stayed");
});
