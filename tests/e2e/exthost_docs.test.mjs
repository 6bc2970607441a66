// Documents and editors through the extension host in the real window, with the fixture extension
// tests/fixtures/extensions/docs-probe installed: its diagnostic on an open file becomes a marker and a
// Problems row, its workspace edit changes the open editor (and the extension sees the change), and
// an edit of a file no editor shows is written to disk while one reaching outside the folder is refused.
// e2e-file-timeout-ms: 600000
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, withTimeout } from "./harness.mjs";
import { focusWindow, openPaletteWith, press, type } from "./keys.mjs";
import { treeRow, waitUntil } from "./views.mjs";
import { startWithExtension } from "./with_extension.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/docs-probe");
let program;
let browser;
let scratch;
let project;

// Node starts the host and the extension on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 60000) => waitUntil(browser, fn, what, timeout);

before(async () => {
  ({ scratch, project, program, browser } = await startWithExtension({
    label: "exthost-docs",
    fixture,
    id: "zolt-test.docs-probe",
    files: { "notes.txt": "alpha\n  TODO fix this\nomega\n", "other.txt": "first\nlast\n", sub: null },
  }));
  const listed = await pageInvoke(browser, "ext_installed", {});
  // The installed-extension commands are part of every build: their absence is a fault, not a skip.
  assert.ok(listed.ok, `ext_installed failed: ${JSON.stringify(listed.value)}`);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const outputText = () => browser.execute(() => document.querySelector(".zv-output-lines")?.textContent ?? "");
// The editor draws spaces as no-break spaces.
const editorText = async (path) =>
  (await browser.execute((path) => document.querySelector(`.zv-monaco[data-editor-path="${path}"] .view-lines`)?.textContent ?? "", path)).replace(/\u00a0/g, " ");

async function runCommand(title) {
  focusWindow();
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type(title);
  await waitFor(
    () => browser.execute((title) => [...document.querySelectorAll(".palette-row")].some((r) => r.textContent.includes(title)), title),
    `the palette does not offer ${title}`,
  );
  press("Return");
}

test("an extension's diagnostic on an open file is a marker and a Problems row", async () => {
  const path = join(project, "notes.txt");
  await withTimeout((await treeRow(browser, path)).click(), 10000, "opening notes.txt");
  await waitFor(async () => /TODO fix this/.test(await editorText(path)), "the editor did not show notes.txt");

  // The run may start the host and activate the extension first.
  await runCommand("Docs Probe: Flag TODOs");
  await waitFor(
    () => browser.execute((path) => !!document.querySelector(`.zv-monaco[data-editor-path="${path}"] .squiggly-warning`), path),
    "no warning marker appeared in the editor",
    120000,
  );

  await browser.execute(() => document.querySelector('[data-status="problems"]').click());
  await waitFor(() => browser.execute(() => document.querySelectorAll(".zv-problem").length > 0), "the Problems pane shows no row");
  const rows = await browser.execute(() =>
    [...document.querySelectorAll(".zv-problem")].map((r) => ({ severity: r.dataset.severity, path: r.dataset.path, text: r.textContent })),
  );
  assert.equal(rows.length, 1, JSON.stringify(rows));
  assert.equal(rows[0].severity, "warning");
  assert.equal(rows[0].path, path);
  assert.match(rows[0].text, /A TODO is left here/);
  assert.match(rows[0].text, /notes\.txt \[Ln 2, Col 3\]/);
});

test("an extension's workspace edit changes the open editor, and the extension sees the new text", async () => {
  const path = join(project, "notes.txt");
  await withTimeout((await treeRow(browser, path)).click(), 10000, "showing notes.txt again");
  await runCommand("Docs Probe: Stamp");
  await waitFor(async () => /stamp applied: true/.test(await outputText()), "the extension did not report its edit");
  await waitFor(async () => (await editorText(path)).includes("STAMPED >> alpha"), "the editor does not show the edit");
  // The edit is in the editor, unsaved; the file on disk is as it was.
  assert.equal(readFileSync(path, "utf8"), "alpha\n  TODO fix this\nomega\n");

  await runCommand("Docs Probe: Report");
  await waitFor(
    async () => /report notes\.txt v\d+ dirty=true: "STAMPED >> alpha\\n  TODO fix this\\nomega\\n"/.test(await outputText()),
    "the extension does not see the edited text",
  );
  assert.match(await outputText(), /report active: notes\.txt/);
});

test("an edit of a file no editor shows is written; one reaching outside the folder changes nothing", async () => {
  await runCommand("Docs Probe: Stamp Closed File");
  await waitFor(async () => /outside stamp applied: false/.test(await outputText()), "the extension did not report both edits");
  assert.match(await outputText(), /closed stamp applied: true/);
  assert.equal(readFileSync(join(project, "other.txt"), "utf8"), "first\ninserted line\nlast\n");
  // Created, then moved into another folder under a new name by the same edit.
  assert.equal(existsSync(join(project, "created.txt")), false);
  assert.equal(readFileSync(join(project, "sub", "renamed.txt"), "utf8"), "made by an extension\n");
  assert.equal(existsSync(join(scratch, "outside.txt")), false);
});

test("an extension shows a file in an editor, edits it there and decorates it", async () => {
  const path = join(project, "other.txt");
  await runCommand("Docs Probe: Show Other File");
  await waitFor(async () => /show edit applied: true; active: true/.test(await outputText()), "the extension did not edit through its editor");
  await waitFor(async () => (await editorText(path)).includes("EDITED first"), "the editor does not show the extension's edit");
  const decoration = await browser.execute((path) => {
    const editor = document.querySelector(`.zv-monaco[data-editor-path="${path}"]`);
    const after = editor?.querySelector('[class*="zolt-deco-"][class*="-after"]');
    const box = editor?.querySelector('.view-overlays [class*="zolt-deco-"], .view-lines [class*="zolt-deco-"]:not([class*="-after"])');
    return { after: after ? getComputedStyle(after, "::after").content : null, box: box ? getComputedStyle(box).backgroundColor : null };
  }, path);
  assert.equal(decoration.after, '" <- decorated"');
  assert.equal(decoration.box, "rgb(0, 0, 200)");
});

test("a document of an extension's own scheme shows read-only and follows its provider", async () => {
  const shownText = async () =>
    (await browser.execute(() => document.querySelector('.zv-virtual-doc[data-virtual-uri="probe://docs/hello"] .view-lines')?.textContent ?? "")).replace(
      /\u00a0/g,
      " ",
    );
  await runCommand("Docs Probe: Show Virtual Document");
  await waitFor(async () => /shown virtual: virtual \/hello #1/.test(await outputText()), "the extension did not get its editor");
  await waitFor(async () => (await shownText()).includes("virtual /hello #1"), "the virtual document is not shown");
  await runCommand("Docs Probe: Change Virtual Document");
  await waitFor(async () => (await shownText()).includes("virtual /hello #2"), "the shown document did not follow its provider");
});
