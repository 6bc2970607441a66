// Panes where the user needs them and sized to fit: a file opened from Ctrl+P while only the bottom
// panel holds panes goes into the grid.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, waitForPage } from "./harness.mjs";
import { openFolder, waitUntil } from "./views.mjs";
import { focusWindow, openPaletteWith, palette, press, type } from "./keys.mjs";

let scratch;
let program;
let browser;

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-fit-")));
  writeFileSync(join(scratch, "placement_probe.txt"), "probe\n");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, scratch);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// Where a pane's element lies: "panel" inside the bottom panel, "float" in a floating group, else "grid"
// (a pane that stays mounted is drawn in an overlay, so this goes by the rectangles).
const regionOf = (selector) =>
  browser.execute((selector) => {
    const pane = [...document.querySelectorAll(selector)].find((p) => p.clientHeight > 0);
    if (!pane) return null;
    const r = pane.getBoundingClientRect();
    const within = (group) => {
      const g = group?.getBoundingClientRect();
      return !!g && g.height > 0 && r.left >= g.left - 1 && r.right <= g.right + 1 && r.top >= g.top - 1 && r.bottom <= g.bottom + 1;
    };
    if ([...document.querySelectorAll(".dv-groupview-edge")].some(within)) return "panel";
    if ([...document.querySelectorAll(".dv-groupview-floating")].some(within)) return "float";
    return "grid";
  }, selector);

test("Ctrl+P opens a file in the grid when only the bottom panel holds panes", async () => {
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.terminal.new"));
  await waitFor(async () => (await regionOf(".zv-session")) === "panel", "the terminal did not open in the bottom panel");
  focusWindow();
  await openPaletteWith(browser, "ctrl+p", "files");
  type("placement_pro");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("placement_probe.txt"), "the file was not listed");
  press("Return");
  await waitFor(async () => (await regionOf(".zv-editor-pane")) !== null, "the file did not open in a shown editor");
  assert.equal(await regionOf(".zv-editor-pane"), "grid", "the file opened outside the grid");
});
