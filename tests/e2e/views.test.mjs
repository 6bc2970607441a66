// The workbench's views in the real window: the file tree, editing and saving, a save that meets a
// newer file on disk, search and replace, a shell in a pane (and its screen replayed after the pane
// closed and opened again), and the image and PDF viewers.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { countPixels, quadrantPng, readPng, textPdf } from "./views_fixtures.mjs";
import { treeRow, treeRowSelector, waitGone, waitUntil } from "./views.mjs";

let program;
let browser;
let root;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-views-")));
  mkdirSync(join(root, "src"));
  writeFileSync(join(root, "notes.txt"), "hello world\nsecond line\n");
  writeFileSync(join(root, "src", "app.ts"), "const greeting = 'hello';\nexport const target = 'world';\n");
  writeFileSync(join(root, "src", "other.ts"), "// hello again\n");
  writeFileSync(join(root, "picture.png"), quadrantPng(96));
  writeFileSync(join(root, "paper.pdf"), textPdf("ZOLTMIRVA PDF"));
  program = await startProgram();
  browser = program.browser;
  await pageReady();
  // Terminals draw with the DOM renderer, whose text the page can read; the page reads the setting at start.
  await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: "off" });
  await withTimeout(browser.refresh(), 15000, "reloading");
  await pageReady();
  await pageInvoke(browser, "plugin:event|emit", { event: "app-open-path", payload: root });
  await row(join(root, "notes.txt"));
});

async function pageReady() {
  await waitForPage(browser);
}

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

const rowSelector = treeRowSelector;
const row = (path) => treeRow(browser, path);
const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

async function editorText(path) {
  return browser.execute((path) => {
    const pane = [...document.querySelectorAll(".zv-editor-pane")].find((p) => p.dataset.path === path);
    const lines = pane ? [...pane.querySelectorAll(".view-line")] : [];
    return lines.map((l) => l.textContent.replace(/\u00a0/g, " ")).join("\n");
  }, path);
}

async function focusEditor(path) {
  const lines = await browser.$(`.zv-editor-pane[data-path="${path}"] .view-lines`);
  await lines.waitForExist({ timeout: 20000, timeoutMsg: "the code editor did not appear" });
  await lines.click();
}

async function showSideView(id) {
  const item = await browser.$(`.activity-bar [data-view="${id}"]`);
  await item.waitForExist({ timeout: 10000, timeoutMsg: `no activity item ${id}` });
  // Choosing the view already shown hides the side bar, so only a view not shown is clicked.
  if (!(await item.getAttribute("class")).split(" ").includes("active")) await item.click();
}

async function clickMenuItem(label) {
  const item = await browser.$(`//div[@role="menuitem"][normalize-space(.)="${label}" or starts-with(normalize-space(.), "${label}")]`);
  await item.waitForExist({ timeout: 15000, timeoutMsg: `no menu item ${label}` });
  await item.click();
}

async function clickButton(text, scope = "") {
  const button = await browser.$(`${scope}//button[normalize-space(.)="${text}"]`);
  await button.waitForClickable({ timeout: 10000, timeoutMsg: `no button ${text}` });
  await button.click();
}

test("a file opens from the tree, takes typing and is saved to disk", async () => {
  const file = join(root, "notes.txt");
  await (await row(file)).click();
  await waitFor(async () => (await editorText(file)).includes("hello world"), "the file's text did not show");
  await focusEditor(file);
  await browser.keys(["Control", "Home"]);
  await browser.keys("typed ");
  await waitFor(async () => (await editorText(file)).startsWith("typed hello world"), "typing did not reach the editor");
  // The tree marks the unsaved file.
  await (await browser.$(`${rowSelector(file)} .zv-dirty`)).waitForExist({ timeout: 15000 });
  await browser.keys(["Control", "s"]);
  await waitFor(() => readFileSync(file, "utf8") === "typed hello world\nsecond line\n", "the save did not reach the disk");
  await waitGone(browser, `${rowSelector(file)} .zv-dirty`, "the dirty mark stayed");
});

test("a change on disk reloads a clean document; a save over a newer file asks first", async () => {
  const file = join(root, "notes.txt");
  writeFileSync(file, "changed outside\n");
  await waitFor(async () => (await editorText(file)).startsWith("changed outside"), "the clean document was not reloaded");

  await focusEditor(file);
  await browser.keys(["Control", "End"]);
  await browser.keys("mine");
  await waitFor(async () => (await editorText(file)).includes("mine"), "typing did not reach the editor");
  await sleep(50);
  writeFileSync(file, "theirs\n");
  await (await browser.$(`.zv-editor-pane [data-notice="changed"]`)).waitForExist({
    timeout: 10000,
    timeoutMsg: "the document was not marked as changed on disk",
  });
  await focusEditor(file);
  await browser.keys(["Control", "s"]);
  const dialog = await browser.$('[data-dialog="conflict"]');
  await dialog.waitForExist({ timeout: 10000, timeoutMsg: "no conflict question" });
  assert.match(await dialog.getText(), /File changed on disk/);
  await clickButton("Cancel", '//*[@data-dialog="conflict"]');
  await sleep(300);
  assert.equal(readFileSync(file, "utf8"), "theirs\n", "cancelling kept the other program's text");

  await focusEditor(file);
  await browser.keys(["Control", "s"]);
  await (await browser.$('[data-dialog="conflict"]')).waitForExist({ timeout: 10000 });
  await clickButton("Overwrite", '//*[@data-dialog="conflict"]');
  await waitFor(() => readFileSync(file, "utf8") === "changed outside\nmine", "overwrite did not write the editor's text");
});

test("new files are named in the tree, with the name checks", async () => {
  const src = join(root, "src");
  await (await row(src)).click({ button: "right" });
  await clickMenuItem("New File…");
  const input = await browser.$('.zv-explorer [data-editing="file"] input');
  await input.waitForExist({ timeout: 15000 });
  // Typing, not setValue: clearing a field blurs it, and leaving an empty name field cancels it.
  await input.addValue("app.ts");
  const message = await browser.$('.zv-explorer [role="alert"]');
  await message.waitForExist({ timeout: 15000 });
  await waitFor(async () => (await message.getText()) === '"app.ts" already exists here.', "no message for a taken name");
  await browser.keys(["Control", "a"]);
  await browser.keys("bad/name");
  await waitFor(async () => (await message.getText()) === 'Names cannot contain < > : " / \\ | ? *.', "no message for a forbidden character");
  await browser.keys(["Control", "a"]);
  await browser.keys("fresh.ts");
  await browser.keys("Enter");
  await row(join(src, "fresh.ts"));
});

test("entries are copied, cut, pasted and moved to the trash from the tree", async () => {
  const src = join(root, "src");
  await (await row(join(root, "notes.txt"))).click({ button: "right" });
  await clickMenuItem("Copy");
  await (await row(src)).click({ button: "right" });
  await clickMenuItem("Paste");
  await row(join(src, "notes.txt"));
  assert.equal(readFileSync(join(src, "notes.txt"), "utf8"), readFileSync(join(root, "notes.txt"), "utf8"));

  await (await row(join(src, "notes.txt"))).click({ button: "right" });
  await clickMenuItem("Cut");
  await (await row(root)).click({ button: "right" });
  await clickMenuItem("Paste");
  // The root already holds notes.txt: a moved entry does not replace it.
  await waitFor(async () => (await browser.execute(() => document.body.innerText)).includes("Could not paste notes.txt"), "no message for the clash");

  await (await row(join(src, "notes.txt"))).click({ button: "right" });
  await clickMenuItem("Delete");
  const question = await browser.$('//*[@role="dialog"][contains(., "Move to Trash")]');
  await question.waitForExist({ timeout: 15000, timeoutMsg: "no question before moving to the trash" });
  assert.match(await question.getText(), /Move "notes\.txt" to the Trash\? You can restore it from there\./);
  await clickButton("Move to Trash", '//*[@role="dialog"]');
  await waitGone(browser, rowSelector(join(src, "notes.txt")), "the trashed row stayed");
  assert.equal(existsSync(join(src, "notes.txt")), false);
});

test("a word is searched across the folder and replaced everywhere", async () => {
  await showSideView("search");
  const field = await browser.$('.zv-search input[aria-label="Search"]');
  await field.waitForExist({ timeout: 10000, timeoutMsg: "the search view did not show" });
  await field.setValue("hello");
  await browser.keys("Enter");
  const summary = await browser.$(".zv-search [data-search-summary]");
  await waitFor(async () => /results? in \d+ files?/.test(await summary.getText()), "no search summary");
  const files = await browser.execute(() => [...document.querySelectorAll(".zv-search [data-file]")].map((e) => e.dataset.file));
  assert.ok(files.includes(join(root, "src", "app.ts")), JSON.stringify(files));
  assert.ok(files.includes(join(root, "src", "other.ts")), JSON.stringify(files));

  await (await browser.$('.zv-search button[aria-label="Toggle Replace"]')).click();
  await (await browser.$('.zv-search input[aria-label="Replace"]')).setValue("howdy");
  // One file first, then the rest.
  const appHead = await browser.$(`.zv-search [data-file="${join(root, "src", "app.ts")}"] button[aria-label="Replace in File"]`);
  await appHead.click();
  await waitFor(() => readFileSync(join(root, "src", "app.ts"), "utf8").startsWith("const greeting = 'howdy';"), "Replace in File did not change the file");
  assert.equal(readFileSync(join(root, "src", "other.ts"), "utf8"), "// hello again\n");
  await (await browser.$('.zv-search button[aria-label="Replace All"]')).click();
  await confirmReplace();
  await waitFor(() => readFileSync(join(root, "src", "other.ts"), "utf8") === "// howdy again\n", "Replace All did not change the other file");
  await showSideView("explorer");
});

// The question before Replace All is the page's own dialog.
async function confirmReplace() {
  await clickButton("Replace", '//*[@role="dialog"]');
}

// The rows of the shown terminal, each trimmed.
async function terminalRows() {
  return browser.execute(() =>
    [...document.querySelectorAll(".zv-terminal")]
      .filter((t) => t.clientWidth > 0)
      .flatMap((t) => [...(t.shadowRoot ?? t).querySelectorAll(".xterm-rows > div")].map((r) => r.textContent.replace(/\u00a0/g, " ").trim())),
  );
}

// Keys go to the terminal only once its shell has drawn a prompt and its input box holds the focus.
async function focusTerminal(term) {
  await waitFor(async () => (await terminalRows()).some(Boolean), "the shell drew no prompt");
  await term.click();
  await waitFor(
    // The screen sits in the pane's shadow tree: the document sees the pane's element as focused.
    () => browser.execute((el) => el.contains(document.activeElement) && el.shadowRoot?.activeElement?.tagName === "TEXTAREA", term),
    "the terminal did not take the focus",
  );
}

async function terminalShows(line) {
  return (await terminalRows()).includes(line);
}

test("a shell opens in a pane, runs echo, and shows its screen again after the pane is reopened", async () => {
  await (await row(join(root, "src"))).click({ button: "right" });
  await clickMenuItem("Open in Integrated Terminal");
  const term = await browser.$('.zv-session[data-state="running"] .zv-terminal');
  await term.waitForExist({ timeout: 20000, timeoutMsg: "no running terminal pane" });
  assert.equal(await term.getAttribute("data-renderer"), "dom");
  await focusTerminal(term);
  // Only characters typed without Shift: the test keyboard does not shift reliably.
  await browser.keys("echo zv-output");
  await browser.keys("Enter");
  const shown = (line) =>
    waitFor(() => terminalShows(line), `the shell's output ${line} did not show`).catch(async (error) => {
      throw new Error(`${error.message}; the screen: ${JSON.stringify((await terminalRows()).filter(Boolean))}`);
    });
  // Each command after the last one's output: the line discipline echoes keys typed ahead onto the output's line.
  await shown("zv-output");
  await browser.keys("pwd");
  await browser.keys("Enter");
  const src = join(root, "src");
  await shown(src);
  const id = await term.getAttribute("data-session-id");
  assert.ok(id, "the pane knows its terminal");

  // Closing asks; keeping it running leaves the process for the Sessions list.
  await (await browser.$(".tab.type-session .tab-close")).click();
  const question = await browser.$('//*[@role="dialog"][contains(., "Process still running")]');
  await question.waitForExist({ timeout: 10000, timeoutMsg: "no question before closing a running shell" });
  assert.match(await question.getText(), new RegExp(`\\(#${id}\\) is still running`));
  await clickButton("Keep Running", '//*[@role="dialog"]');
  await term.waitForExist({ timeout: 10000, reverse: true });

  const listed = await browser.$(`.zv-explorer [data-session="${id}"] button`);
  await listed.waitForExist({ timeout: 10000, timeoutMsg: "the running terminal is not listed under Sessions" });
  await listed.click();
  await waitFor(async () => (await terminalShows("zv-output")) && (await terminalShows(src)), "the reattached pane did not replay the screen");
  const again = await browser.$(`.zv-terminal[data-session-id="${id}"]`);
  await focusTerminal(again);
  await browser.keys("echo zv-after");
  await browser.keys("Enter");
  await waitFor(() => terminalShows("zv-after"), "typing after the reattach did not reach the shell");
});

// The window's screenshot cut to the element's visible box (this driver answers element
// screenshots with the whole window).
async function elementPixels(el) {
  const box = await browser.execute((el) => {
    const r = el.getBoundingClientRect();
    const x = Math.max(0, r.left);
    const y = Math.max(0, r.top);
    return {
      x,
      y,
      width: Math.min(r.right, innerWidth) - x,
      height: Math.min(r.bottom, innerHeight) - y,
      ratio: devicePixelRatio,
    };
  }, el);
  const full = readPng(Buffer.from(await browser.takeScreenshot(), "base64"));
  const scale = full.width / (await browser.execute(() => innerWidth));
  const x0 = Math.round(box.x * scale);
  const y0 = Math.round(box.y * scale);
  const width = Math.max(0, Math.min(full.width - x0, Math.round(box.width * scale)));
  const height = Math.max(0, Math.min(full.height - y0, Math.round(box.height * scale)));
  assert.ok(width > 10 && height > 10, `the element is on screen (${width} x ${height})`);
  return { width, height, pixel: (x, y) => full.pixel(x0 + x, y0 + y) };
}

test("a PNG shows in the media viewer and a PDF renders", async () => {
  await (await row(join(root, "picture.png"))).click();
  const img = await browser.$('.zv-media-image img');
  await img.waitForExist({ timeout: 15000, timeoutMsg: "no image viewer" });
  await waitFor(() => browser.execute((el) => el.complete && el.naturalWidth > 0, img), "the image did not load");
  const shot = await elementPixels(img);
  const red = countPixels(shot, (r, g, b) => r > 220 && g < 40 && b < 40);
  const blue = countPixels(shot, (r, g, b) => r < 40 && g < 40 && b > 220);
  assert.ok(red > 100 && blue > 100, `the picture's colours show (red ${red}, blue ${blue})`);

  await (await row(join(root, "paper.pdf"))).click();
  const canvas = await browser.$('.zv-pdf [data-page="1"] canvas[data-rendered="1"]');
  await canvas.waitForExist({ timeout: 30000, timeoutMsg: "the PDF page did not render" });
  const page = await elementPixels(canvas);
  const white = countPixels(page, (r, g, b) => r > 240 && g > 240 && b > 240);
  const dark = countPixels(page, (r, g, b) => r < 60 && g < 60 && b < 60);
  assert.ok(white > page.width * page.height * 0.4, `the page is drawn (${white} white of ${page.width * page.height} pixels)`);
  assert.ok(dark > 2000, `the text and box are drawn (${dark} dark pixels)`);
  // Zoomed in wider than the pane, the page starts at the pane's left edge and scrolls sideways,
  // instead of spilling off to the left out of reach.
  const zoomIn = await browser.$('.zv-pdf button[aria-label="Zoom in"]');
  for (let i = 0; i < 8; i += 1) await zoomIn.click();
  await waitFor(
    () =>
      browser.execute(() => {
        const pages = document.querySelector(".zv-pdf-pages");
        return !!pages && pages.scrollWidth > pages.clientWidth;
      }),
    "the zoomed page is not wider than the pane",
  );
  const edges = await browser.execute(() => {
    const pages = document.querySelector(".zv-pdf-pages");
    pages.scrollLeft = 0;
    const page = document.querySelector('.zv-pdf [data-page="1"]');
    return { pane: pages.getBoundingClientRect().left, page: page.getBoundingClientRect().left };
  });
  assert.ok(edges.page >= edges.pane, `the page's left edge is out of reach: ${JSON.stringify(edges)}`);
});

test("typing after a tab switch changes only the file shown", async () => {
  const first = join(root, "keys-first.txt");
  const second = join(root, "keys-second.txt");
  writeFileSync(first, "first file\n");
  writeFileSync(second, "second file\n");
  // Opened without the tree taking the keyboard first, as an open the program makes itself: the
  // editor shown before is hidden while it still holds the keyboard.
  const open = async (path, text) => {
    await row(path);
    await browser.execute((sel) => document.querySelector(sel).dispatchEvent(new MouseEvent("dblclick", { bubbles: true })), rowSelector(path));
    await waitFor(async () => (await editorText(path)).includes(text), `${path} did not show`);
  };
  const dirty = (path) => browser.$(`${rowSelector(path)} .zv-dirty`).isExisting();

  await open(first, "first file");
  await focusEditor(first);
  await open(second, "second file");
  await focusEditor(second);
  await browser.keys(["Control", "Home"]);
  await browser.keys("two ");
  await waitFor(async () => (await editorText(second)).startsWith("two second file"), "typing did not reach the shown editor");
  assert.equal(await dirty(first), false, "the hidden file took no keys");

  // And back to the open tabs from the tree: the first file takes the keys, the second one stays as it was.
  await (await row(first)).doubleClick();
  await focusEditor(first);
  await browser.keys(["Control", "Home"]);
  await browser.keys("one ");
  await waitFor(async () => (await editorText(first)).startsWith("one first file"), "typing did not reach the first editor");
  await browser.keys(["Control", "s"]);
  await waitFor(() => readFileSync(first, "utf8") === "one first file\n", "the first file was not saved");
  await (await row(second)).doubleClick();
  await waitFor(async () => (await editorText(second)).startsWith("two second file"), "the second editor lost its text");
  assert.ok(!(await editorText(second)).includes("one"), "the hidden second file took no keys");
  await focusEditor(second);
  await browser.keys(["Control", "s"]);
  await waitFor(() => readFileSync(second, "utf8") === "two second file\n", "the second file was not saved");
});
