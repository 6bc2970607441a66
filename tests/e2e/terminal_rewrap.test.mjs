// A long line in a pane nobody works in: the pane draws the back end's screen, which keeps the
// soft-wrapped rows as one line and rewraps them when the pane narrows and widens again, so the line
// reads whole and the same as the pane's own emulator shows it once clicked.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { clickLightScreen, closeAllTerminals, openTerminals, paneRows, paneSessionIds, typeInto } from "./terminals.mjs";
import { openFolder, treeRow, waitUntil } from "./views.mjs";
import { focusWindow } from "./keys.mjs";

let program;
let browser;
let root;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

// "zv" and 198 digits, the last of them 7: printed by the shell, so the typed command is short.
const LINE = `zv${"0".repeat(197)}7`;

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-term-rewrap-")));
  writeFileSync(join(root, "notes.txt"), "notes\n");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await pageInvoke(browser, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
  // The DOM renderer: its rows are text the test can read.
  await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: "off" });
  await withTimeout(browser.setWindowSize(1600, 1000), 10000, "sizing the window");
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await openFolder(browser, root);
  await treeRow(browser, join(root, "notes.txt"));
});

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

const renderer = (id) => browser.execute((id) => document.querySelector(`.zv-terminal[data-session-id="${id}"]`)?.dataset.renderer, id);
const columns = async (id) => (await pageInvoke(browser, "terminal_list", {})).value.find((t) => t.id === id)?.cols;

// The pane's rows from the one where the line starts, joined as long as they are full, with the
// number of rows it takes.
async function lineInPane(id) {
  const rows = await paneRows(browser, id);
  const start = rows.findIndex((r) => r.startsWith("zv0"));
  if (start < 0) return { text: "", rows: 0 };
  let text = "";
  let count = 0;
  for (let i = start; i < rows.length && text.length < LINE.length; i++, count++) text += rows[i];
  return { text, rows: count };
}

test("a 200-character line survives narrowing and widening in an unfocused pane, as the focused view shows it", async () => {
  await openTerminals(browser, 4);
  const ids = await paneSessionIds(browser);
  let light;
  await waitFor(async () => {
    for (const id of ids) if ((await renderer(id)) === "light") light = id;
    return light !== undefined;
  }, "no pane shows the light screen");
  await typeInto(browser, light, "printf 'zv%0198d\\n' 7\r");
  await waitFor(async () => (await lineInPane(light)).text === LINE, "the light pane does not show the line");
  const wide = await columns(light);

  await withTimeout(browser.setWindowSize(900, 1000), 10000, "narrowing the window");
  await waitFor(async () => (await columns(light)) < wide, "the pane's terminal did not narrow");
  await waitFor(async () => (await lineInPane(light)).text === LINE, "the narrowed light pane cut the line");
  await withTimeout(browser.setWindowSize(1600, 1000), 10000, "widening the window");
  await waitFor(async () => (await columns(light)) === wide, "the pane's terminal did not widen again");
  await sleep(500);
  await waitFor(async () => (await lineInPane(light)).text === LINE, "the widened light pane does not show the whole line", 5000).catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await lineInPane(light))}`);
  });
  assert.equal(await renderer(light), "light", "the pane left the light screen");
  const unfocused = await lineInPane(light);
  await browser.saveScreenshot(join(tmpdir(), "zolt-term-rewrap-light.png"));

  // Clicked, the pane's emulator comes back from the replay: the same line, over as many rows.
  focusWindow();
  await clickLightScreen(browser, light);
  await waitFor(async () => (await renderer(light)) === "dom", "a click did not bring the emulator back");
  await waitFor(async () => (await lineInPane(light)).text === LINE, "the focused view does not show the line");
  const focused = await lineInPane(light);
  assert.deepEqual(focused, unfocused);
  await closeAllTerminals(browser);
});
