// Language servers in the real window: a C file in a trusted folder gets clangd's diagnostics as
// markers in the code editor and as rows of the Problems pane; the server's log reaches Output.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, withTimeout } from "./harness.mjs";
import { focusWindow, openPaletteWith, press, type } from "./keys.mjs";
import { answerDialog, openFolder, treeRow, trustFolder, waitForPage, waitUntil } from "./views.mjs";

let program;
let browser;
let root;

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-lsp-")));
  writeFileSync(join(root, "main.c"), "int main(void) {\n  return undefined_name;\n}\n");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, root);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

// clangd parses the file before it reports: generous on a loaded machine.
const waitFor = (fn, what, timeout = 90000) => waitUntil(browser, fn, what, timeout);

test("clangd's diagnostics become markers and Problems rows, and its log reaches Output", async () => {
  const path = join(root, "main.c");
  await withTimeout((await treeRow(browser, path)).click(), 10000, "opening main.c");
  await waitFor(
    () => browser.execute((path) => !!document.querySelector(`.zv-monaco[data-editor-path="${path}"] .view-lines`), path),
    "the editor did not show main.c",
  );
  // The marker is drawn as a squiggle under the undeclared name.
  await waitFor(
    () => browser.execute((path) => !!document.querySelector(`.zv-monaco[data-editor-path="${path}"] .squiggly-error`), path),
    "no error marker appeared in the editor",
  );
  await waitFor(
    async () => /Problems: 1 error/.test((await browser.execute(() => document.querySelector('[data-status="problems"]')?.textContent)) ?? ""),
    "the status bar did not count the error",
  );
  // A click from the page itself: a toast may lie over the status bar's corner.
  await browser.execute(() => document.querySelector('[data-status="problems"]').click());
  await waitFor(() => browser.execute(() => document.querySelectorAll(".zv-problem").length > 0), "the Problems pane shows no row");
  const rows = await browser.execute(() =>
    [...document.querySelectorAll(".zv-problem")].map((r) => ({ severity: r.dataset.severity, path: r.dataset.path, text: r.textContent })),
  );
  assert.equal(rows.length, 1, JSON.stringify(rows));
  assert.equal(rows[0].severity, "error");
  assert.equal(rows[0].path, path);
  assert.match(rows[0].text, /undefined_name/);
  assert.match(rows[0].text, /main\.c \[Ln 2, Col 10\]/);

  // Output shows the server's log, beginning with the start line of the manager.
  focusWindow();
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type("Show Output");
  press("Return");
  await waitFor(
    () => browser.execute(() => /\[zolt\] started .*clangd/.test(document.querySelector(".zv-output-lines")?.textContent ?? "")),
    "the Output pane does not show the language server's log",
    30000,
  );
});

test("Restricted Mode stops the server and empties Problems and the markers", async () => {
  focusWindow();
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type("Manage Trust");
  press("Return");
  await answerDialog(browser, "Restricted Mode");
  await waitFor(
    async () => /Problems: 0 errors, 0 warnings/.test((await browser.execute(() => document.querySelector('[data-status="problems"]')?.textContent)) ?? ""),
    "the status bar still counts the error",
    30000,
  );
  await browser.execute(() => document.querySelector('[data-status="problems"]').click());
  await waitFor(
    () => browser.execute(() => /No problems have been detected in the workspace\./.test(document.querySelector('[data-pane="problems"]')?.textContent ?? "")),
    "problems of the stopped server stayed",
    30000,
  );
  await waitFor(
    () => browser.execute((path) => !document.querySelector(`.zv-monaco[data-editor-path="${path}"] .squiggly-error`), join(root, "main.c")),
    "the error marker stayed",
    30000,
  );
});
