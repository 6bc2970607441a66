// Editor tabs and the editor's status bar items in the real window: a file looked at with one click
// shows in an italic preview tab that the next look takes over; an edit keeps the tab; the unsaved dot
// comes with typing (which starts no clipboard writes) and goes with Ctrl+S; the status bar follows
// the cursor; a shell's tab carries a green dot while its process runs.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { openFolder, treeRow, treeRowSelector, waitForPage, waitGone, waitUntil } from "./views.mjs";

let program;
let browser;
let root;

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-tabs-")));
  mkdirSync(join(root, "src"));
  writeFileSync(join(root, "one.txt"), "first file\n");
  writeFileSync(join(root, "two.txt"), "second file\n");
  writeFileSync(join(root, "three.txt"), "third file\n");
  writeFileSync(join(root, "src", "code.ts"), "const a = 1;\nconst b = 2;\n");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  // Terminals draw with the DOM renderer here; the page reads the setting at start.
  await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: "off" });
  // A shell without start-up files, so what the user's files do at start cannot hold the test up.
  await pageInvoke(browser, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await openFolder(browser, root);
});

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

const rowSelector = treeRowSelector;
const row = (path) => treeRow(browser, path);
const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

// Every editor tab: its title, whether it is in italics, and whether it carries the unsaved dot.
function editorTabs() {
  return browser.execute(() =>
    [...document.querySelectorAll(".tab.type-editor")].map((tab) => {
      const title = tab.querySelector(".tab-title");
      return {
        title: title?.textContent ?? "",
        italic: title ? getComputedStyle(title).fontStyle === "italic" : false,
        dirty: !!tab.querySelector(".tab-dirty"),
      };
    }),
  );
}

async function tabsAre(expected) {
  let last;
  try {
    await waitFor(async () => JSON.stringify((last = await editorTabs())) === JSON.stringify(expected), "tabs");
  } catch {
    assert.deepEqual(last, expected);
  }
}

function statusText(item) {
  return browser.execute((item) => document.querySelector(`footer.status-bar [data-status="${item}"]`)?.textContent ?? null, item);
}

async function editorText(path) {
  return browser.execute((path) => {
    const pane = [...document.querySelectorAll(".zv-editor-pane")].find((p) => p.dataset.path === path);
    return [...(pane?.querySelectorAll(".view-line") ?? [])].map((l) => l.textContent.replace(/\u00a0/g, " ")).join("\n");
  }, path);
}

async function focusEditor(path) {
  const lines = await browser.$(`.zv-editor-pane[data-path="${path}"] .view-lines`);
  await lines.waitForExist({ timeout: 20000, timeoutMsg: "the code editor did not appear" });
  await lines.click();
}

test("one click shows an italic preview that the next click takes over; typing keeps it; Ctrl+S clears the unsaved dot", async () => {
  const one = join(root, "one.txt");
  const two = join(root, "two.txt");
  const three = join(root, "three.txt");
  await (await row(one)).click();
  await tabsAre([{ title: "one.txt", italic: true, dirty: false }]);
  await (await row(two)).click();
  await tabsAre([{ title: "two.txt", italic: true, dirty: false }]);
  await (await browser.$(`.zv-editor-pane[data-path="${two}"]`)).waitForExist({ timeout: 15000 });
  assert.equal(await browser.$(`.zv-editor-pane[data-path="${one}"]`).isExisting(), false, "the preview no longer shows one.txt");
  // The tab taken over shows the new file's own text, never the old file's under the new name.
  await waitFor(async () => (await editorText(two)) === "second file\n", "the preview does not show two.txt's text");

  // An edit keeps the tab and marks it unsaved. Neither the click nor the keys start a clipboard write
  // (each used to cost the key press a round trip before the editor saw it).
  await browser.execute(() => {
    window.__clipboardWrites = 0;
    const write = Clipboard.prototype.write;
    Clipboard.prototype.write = function (...args) {
      window.__clipboardWrites += 1;
      return write.apply(this, args);
    };
  });
  await focusEditor(two);
  await browser.keys(["Control", "End"]);
  await browser.keys("more");
  await tabsAre([{ title: "two.txt", italic: false, dirty: true }]);
  assert.equal(await browser.execute(() => window.__clipboardWrites), 0, "typing in the editor started clipboard writes");

  // The next look opens a preview of its own beside the kept tab.
  await (await row(three)).click();
  await tabsAre([
    { title: "two.txt", italic: false, dirty: true },
    { title: "three.txt", italic: true, dirty: false },
  ]);

  // Saving clears the dot.
  await (await browser.$(".tab.type-editor[title='two.txt']")).click();
  await focusEditor(two);
  await browser.keys(["Control", "s"]);
  await waitFor(() => readFileSync(two, "utf8") === "second file\nmore", "the save did not reach the disk");
  await tabsAre([
    { title: "two.txt", italic: false, dirty: false },
    { title: "three.txt", italic: true, dirty: false },
  ]);
});

// On a loaded machine WebDriver's two clicks can come too far apart to count as a double click, and
// the page then rightly sees two single clicks; so double click again until the page has seen one.
async function doubleClickUntil(element, done, what) {
  for (let attempt = 0; attempt < 4; attempt += 1) {
    await (await element()).doubleClick();
    try {
      await waitFor(done, what, 5000);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

test("a double click opens a file for good, and a double click on a preview tab keeps it", async () => {
  const code = join(root, "src", "code.ts");
  await (await row(join(root, "src"))).click();
  // The first click of the double click looks at the file in the preview tab, the second keeps it.
  await doubleClickUntil(
    () => row(code),
    async () => (await editorTabs()).find((t) => t.title === "code.ts")?.italic === false,
    "code.ts was not opened for good",
  );
  await tabsAre([
    { title: "two.txt", italic: false, dirty: false },
    { title: "code.ts", italic: false, dirty: false },
  ]);

  await (await row(join(root, "one.txt"))).click();
  await waitFor(async () => (await editorTabs()).find((t) => t.title === "one.txt")?.italic === true, "no preview of one.txt");
  await doubleClickUntil(
    () => browser.$(".tab.type-editor[title='one.txt']"),
    async () => (await editorTabs()).find((t) => t.title === "one.txt")?.italic === false,
    "the preview tab was not kept",
  );
  // With no preview left, the next look opens a new one.
  await (await row(join(root, "three.txt"))).click();
  await tabsAre([
    { title: "two.txt", italic: false, dirty: false },
    { title: "code.ts", italic: false, dirty: false },
    { title: "one.txt", italic: false, dirty: false },
    { title: "three.txt", italic: true, dirty: false },
  ]);
});

test("the status bar shows the active editor's line and column and follows the cursor", async () => {
  const code = join(root, "src", "code.ts");
  await (await browser.$(".tab.type-editor[title='code.ts']")).click();
  await focusEditor(code);
  await browser.keys(["Control", "Home"]);
  await waitFor(async () => (await statusText("position")) === "Ln 1, Col 1", "no Ln 1, Col 1");
  await browser.keys("ArrowDown");
  await browser.keys("End");
  await waitFor(async () => (await statusText("position")) === "Ln 2, Col 13", "the position did not follow the cursor");
  await browser.keys(["Shift", "Home"]);
  await browser.keys(["Shift"]);
  await waitFor(async () => (await statusText("position")) === "Ln 2, Col 1 (12 selected)", "the selection size did not show");
  assert.equal(await statusText("indent"), "Spaces: 4");
  assert.equal(await statusText("encoding"), "UTF-8");
  assert.equal(await statusText("eol"), "LF");
  assert.equal(await statusText("language"), "TypeScript");
  // The items live in the status bar only, not in a strip under the editor.
  assert.equal(await browser.$(".zv-editor-pane [data-status]").isExisting(), false);

  // Another file's editor reports its own position.
  const one = join(root, "one.txt");
  await (await browser.$(".tab.type-editor[title='one.txt']")).click();
  await focusEditor(one);
  await browser.keys(["Control", "End"]);
  await waitFor(async () => (await statusText("position")) === "Ln 2, Col 1", "the other editor's position did not show");
  await waitFor(async () => (await statusText("language")) === "Plain Text", "the other editor's language did not show");
});

test("a shell's tab shows a running dot until its process ends, and the editor items leave the status bar", async () => {
  await (await row(join(root, "src"))).click({ button: "right" });
  const item = await browser.$('//div[@role="menuitem"][normalize-space(.)="Open in Integrated Terminal"]');
  await item.waitForExist({ timeout: 5000 });
  await item.click();
  const term = await browser.$('.zv-session[data-state="running"] .zv-terminal');
  await term.waitForExist({ timeout: 20000, timeoutMsg: "no running terminal pane" });
  await (await browser.$(".tab.type-session .tab-running")).waitForExist({ timeout: 10000, timeoutMsg: "no running dot" });
  await waitFor(async () => (await statusText("position")) === null, "the editor's position stayed with a terminal active");
  await term.click();
  // Only once the shell answers is it sure to read what comes next.
  await browser.keys("echo zv-ready");
  await browser.keys("Enter");
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll(".zv-terminal")].flatMap((t) => [...(t.shadowRoot ?? t).querySelectorAll(".xterm-rows > div")]).some((r) => r.textContent.trim() === "zv-ready")),
    "the shell did not answer",
    20000,
  );
  await browser.keys("exit");
  await browser.keys("Enter");
  await (await browser.$('.zv-session[data-state="exited"]')).waitForExist({ timeout: 15000, timeoutMsg: "the shell did not end" });

  await waitGone(browser, ".tab.type-session .tab-running", "the dot stayed");
});
