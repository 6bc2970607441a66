// Documents and editors through the extension host in the real window, with the fixture extension
// tests/fixtures/extensions/docs-probe installed: its diagnostic on an open file becomes a marker and a
// Problems row, its workspace edit changes the open editor (and the extension sees the change), and
// an edit of a file no editor shows is written to disk while one reaching outside the folder is refused.
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { focusWindow, openPaletteWith, press, type } from "./keys.mjs";
import { openFolder, treeRow, trustFolder, waitForPage, waitUntil } from "./views.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/docs-probe");
let program;
let browser;
let scratch;
let project;
let installerMissing = false;

// Node starts the host and the extension on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 60000) => waitUntil(browser, fn, what, timeout);

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-exthost-docs-")));
  project = join(scratch, "project");
  mkdirSync(project);
  writeFileSync(join(project, "notes.txt"), "alpha\n  TODO fix this\nomega\n");
  writeFileSync(join(project, "other.txt"), "first\nlast\n");
  const dataDir = join(scratch, "data");
  const installed = join(dataDir, "extensions", "zolt-test.docs-probe");
  cpSync(fixture, installed, { recursive: true });
  writeFileSync(join(installed, ".zolt-install.json"), JSON.stringify({ id: "zolt-test.docs-probe", installedMs: 1 }));
  program = await startProgram({ dataDir });
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, project);
  await trustFolder(browser);
  const listed = await pageInvoke(browser, "ext_installed", {});
  installerMissing = !listed.ok && /not found/.test(String(listed.value));
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const outputText = () => browser.execute(() => document.querySelector(".zv-output-lines")?.textContent ?? "");
const editorText = (path) =>
  browser.execute((path) => document.querySelector(`.zv-monaco[data-editor-path="${path}"] .view-lines`)?.textContent ?? "", path);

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

test("an extension's diagnostic on an open file is a marker and a Problems row", async (t) => {
  if (installerMissing) return t.skip("this build has no installed-extension commands");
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

test("an extension's workspace edit changes the open editor, and the extension sees the new text", async (t) => {
  if (installerMissing) return t.skip("this build has no installed-extension commands");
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

test("an edit of a file no editor shows is written; one reaching outside the folder changes nothing", async (t) => {
  if (installerMissing) return t.skip("this build has no installed-extension commands");
  await runCommand("Docs Probe: Stamp Closed File");
  await waitFor(async () => /outside stamp applied: false/.test(await outputText()), "the extension did not report both edits");
  assert.match(await outputText(), /closed stamp applied: true/);
  assert.equal(readFileSync(join(project, "other.txt"), "utf8"), "first\ninserted line\nlast\n");
  assert.equal(readFileSync(join(project, "created.txt"), "utf8"), "made by an extension\n");
  assert.equal(existsSync(join(scratch, "outside.txt")), false);
});
