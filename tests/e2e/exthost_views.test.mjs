// e2e-file-timeout-ms: 300000
// An editor extension's views in the real window (tests/fixtures/extensions/panes installed in the
// data folder): its tree view in its side-bar container, opened row by row, an item's command run by a
// click and a refresh that keeps open rows open; its webview view's page; and a file it claims opening
// in its custom editor; its views in the Explorer and Source Control.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { focusWindow, openPaletteWith, press, type } from "./keys.mjs";
import { showSideView, treeRow, waitUntil } from "./views.mjs";
import { startWithExtension } from "./with_extension.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/panes");
let program;
let browser;
let scratch;
let project;

// Node starts the host and the extension on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 60000) => waitUntil(browser, fn, what, timeout);

before(async () => {
  ({ scratch, project, program, browser } = await startWithExtension({
    label: "exthost-views",
    fixture,
    id: "zolt-test.panes",
    files: { "README.md": "# project\n", "sample.box": "box contents <1>\n" },
  }));
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const outputText = () => browser.execute(() => document.querySelector(".zv-output-lines")?.textContent ?? "");
const treeLabels = () =>
  browser.execute(() => [...document.querySelectorAll('[data-tree="panes.tree"] [role="treeitem"] .zv-name')].map((e) => e.textContent));
const clickRow = (label) =>
  browser.execute((label) => {
    const row = [...document.querySelectorAll('[data-tree="panes.tree"] [role="treeitem"]')].find((r) => r.querySelector(".zv-name")?.textContent === label);
    row?.click();
    return !!row;
  }, label);

async function runPaletteCommand(title) {
  focusWindow();
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type(title);
  await waitFor(
    () => browser.execute((t) => [...document.querySelectorAll(".palette-row")].some((r) => r.textContent.includes(t)), title),
    `the palette does not offer ${title}`,
  );
  press("Return");
}

test("the tree view's rows open on demand, an item's click runs its command, a refresh keeps rows open", async () => {
  const item = await browser.$('.activity-bar [data-view="ext:panesBox"]');
  await item.waitForExist({ timeout: 60000 });
  await browser.execute(() => document.querySelector('.activity-bar [data-view="ext:panesBox"]').click());
  await waitFor(async () => JSON.stringify(await treeLabels()) === JSON.stringify(["fruits", "plain leaf"]), "the tree's top rows are not shown");

  assert.ok(await clickRow("fruits"));
  await waitFor(async () => JSON.stringify(await treeLabels()) === JSON.stringify(["fruits", "apple", "banana", "plain leaf"]), "the row did not open");
  const apple = await browser.execute(() => {
    const row = document.querySelector('[data-tree="panes.tree"] [role="treeitem"][aria-level="2"]');
    return { description: row.querySelector(".zv-ext-tree-description")?.textContent, title: row.title, icon: !!row.querySelector(".codicon-heart") };
  });
  assert.deepEqual(apple, { description: "red", title: "an apple", icon: true });

  assert.ok(await clickRow("apple"));
  await waitFor(async () => /picked apple/.test(await outputText()), "the item's command did not run");

  await runPaletteCommand("Panes Test: Grow the Tree");
  await waitFor(
    async () => JSON.stringify(await treeLabels()) === JSON.stringify(["fruits", "apple", "banana", "cherry", "plain leaf"]),
    "the refreshed row does not show its new child",
  );

  // The extension reveals a row inside a closed one: its parent opens and the row is selected.
  assert.ok(await clickRow("fruits"));
  await waitFor(async () => JSON.stringify(await treeLabels()) === JSON.stringify(["fruits", "plain leaf"]), "the row did not close");
  await runPaletteCommand("Panes Test: Reveal Banana");
  await waitFor(
    () => browser.execute(() => document.querySelector('[data-tree="panes.tree"] [aria-selected="true"] .zv-name')?.textContent === "banana"),
    "the revealed row is not selected",
  );
  assert.deepEqual(await treeLabels(), ["fruits", "apple", "banana", "cherry", "plain leaf"]);
});

test("the webview view shows the extension's page with its style sheet", async () => {
  // The container is still the side bar's view (a second click on its item would hide it).
  assert.equal(await browser.execute(() => document.querySelector("aside.side-bar")?.dataset.sideView), "ext:panesBox");
  await waitFor(() => browser.execute(() => !!document.querySelector('[data-webview-view="panes.page"] iframe')), "the webview view has no frame");
  const frame = await browser.$('[data-webview-view="panes.page"] iframe');
  await browser.switchToFrame(frame);
  try {
    await waitFor(() => browser.execute(() => document.getElementById("panes-title")?.textContent === "Panes view"), "the view's page did not load");
    await waitFor(
      () => browser.execute(() => getComputedStyle(document.getElementById("panes-title")).color === "rgb(1, 2, 3)"),
      "the view's style sheet did not load",
    );
  } finally {
    await browser.switchToParentFrame();
  }
  // The page's script reached the extension through the frame script and the host.
  await waitFor(async () => /the view said \{"view":true\}/.test(await outputText()), "the view's page did not talk to the extension");
});

test("a file the extension claims opens in its custom editor", async () => {
  await showSideView(browser, "Explorer");
  const file = join(project, "sample.box");
  await (await treeRow(browser, file)).click();
  const pane = '[data-pane="webview"][data-view-type="panes.boxEditor"]';
  await waitFor(() => browser.execute((s) => !!document.querySelector(`${s} iframe`), pane), "the file did not open in the custom editor");
  // No text editor opened for it.
  assert.equal(await browser.execute((p) => !!document.querySelector(`[data-pane="editor"][data-path="${p}"]`), file), false);
  const frame = await browser.$(`${pane} iframe`);
  await browser.switchToFrame(frame);
  try {
    await waitFor(() => browser.execute(() => document.getElementById("box-text")?.textContent === "box contents <1>\n"), "the editor does not show the file");
    assert.equal(await browser.execute(() => document.getElementById("box-name").textContent), "sample.box");
  } finally {
    await browser.switchToParentFrame();
  }

  // Closing the tab tells the extension its editor is gone.
  await browser.execute(() => document.querySelector('button[aria-label="Close sample.box"]').click());
  await waitFor(() => browser.execute((s) => !document.querySelector(s), pane), "the custom editor did not close");
  await waitFor(async () => /closed sample\.box/.test(await outputText()), "the extension was not told its editor closed");

  // Opened again, it can be reopened as text.
  await showSideView(browser, "Explorer");
  await (await treeRow(browser, file)).click();
  await waitFor(() => browser.execute((s) => !!document.querySelector(`${s} iframe`), pane), "the file did not open in the custom editor again");
  await runPaletteCommand("Reopen Editor With Text Editor");
  await waitFor(
    () => browser.execute((p) => !!document.querySelector(`[data-pane="editor"][data-path="${p}"]`), file),
    "the file did not reopen as text",
  );
});

test("views an extension gives the Explorer and Source Control are sections of those views", async () => {
  const rows = (view) =>
    browser.execute((view) => [...document.querySelectorAll(`[data-tree="${view}"] [role="treeitem"] .zv-name`)].map((e) => e.textContent), view);
  const title = (view) => browser.execute((view) => document.querySelector(`[data-ext-view="${view}"] h3`)?.textContent ?? null, view);
  await showSideView(browser, "Explorer");
  await waitFor(async () => (await title("panes.explorerNotes")) === "Panes Notes", "the Explorer has no section for the extension's view");
  await waitFor(async () => JSON.stringify(await rows("panes.explorerNotes")) === JSON.stringify(["a note in the Explorer"]), "the Explorer's section shows no rows");
  await showSideView(browser, "Source Control");
  await waitFor(async () => (await title("panes.scmNotes")) === "Panes Changes", "Source Control has no section for the extension's view");
  await waitFor(async () => JSON.stringify(await rows("panes.scmNotes")) === JSON.stringify(["a note in Source Control"]), "the Source Control section shows no rows");
});
