// The keyboard workflow in the real window, pressed as real X key presses: going to a file and a line,
// and the command palette with its modes.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { closePalette, keysTarget, openPaletteWith, palette, press, sidebarShown, startKeysSession, stopKeysSession, type } from "./keys.mjs";
import { waitUntil } from "./views.mjs";

let session;
let browser;
let root;
const target = () => keysTarget(root);

before(async () => {
  session = await startKeysSession();
  ({ browser, root } = session);
});

after(() => stopKeysSession(session));

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);
const shots = process.env.ZOLT_SHOTS_DIR ?? "/tmp/ui-keys-shots";

async function shot(name) {
  mkdirSync(shots, { recursive: true });
  await browser.saveScreenshot(join(shots, name));
}

test("Ctrl+P finds a file by part of its name and opens it", async () => {
  await openPaletteWith(browser, "ctrl+p", "files");
  type("alwid");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("alpha_widget.ts"), "the file was not listed first");
  await shot("go-to-file.png");
  press("Return");
  await waitFor(async () => (await palette(browser)) === null, "the palette did not close");
  await waitFor(
    () => browser.execute((path) => [...document.querySelectorAll(".zv-editor-pane")].some((p) => p.dataset.path === path && p.clientWidth > 0), target()),
    "the file did not open in an editor",
  );
});

test("Ctrl+G goes to a line of the open file", async () => {
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor did not take the keyboard");
  await openPaletteWith(browser, "ctrl+g", "line");
  type("27");
  await waitFor(async () => (await palette(browser))?.rows[0] === "Go to line 27", "the line was not offered");
  press("Return");
  await waitFor(
    () => browser.execute(() => document.querySelector(".status-bar")?.textContent.includes("Ln 27, Col")),
    "the cursor did not go to line 27",
  );
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor lost the keyboard");
});

test("Ctrl+Shift+P runs View: Toggle Primary Side Bar Visibility", async () => {
  assert.equal(await sidebarShown(browser), true);
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type("toggle primary side");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("View: Toggle Primary Side Bar Visibility"), "the command was not listed first");
  assert.match((await palette(browser)).rows[0], /Ctrl\+B$/);
  await shot("commands.png");
  press("Return");
  await waitFor(async () => !(await sidebarShown(browser)), "the side bar did not hide");
  press("ctrl+b");
  await waitFor(() => sidebarShown(browser), "Ctrl+B did not show the side bar again");
});

test("with the palette open Ctrl+P switches to file search and Ctrl+B does nothing", async () => {
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  press("ctrl+b");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await sidebarShown(browser), true);
  assert.equal((await palette(browser))?.mode, "commands");
  press("ctrl+p");
  await waitFor(async () => (await palette(browser))?.mode === "files" && (await palette(browser)).text === "", "Ctrl+P did not switch to file search");
  type(">");
  await waitFor(async () => (await palette(browser))?.mode === "commands", "> did not switch to commands");
  await closePalette(browser);
});

// The new terminals' pane ids, and whether the keyboard is in the terminal of a pane.
const terminalPanes = () => browser.execute(() => [...document.querySelectorAll(".zv-terminal[data-state]")].map((t) => t.dataset.terminalPane));
const keyboardIn = (pane) => browser.execute((pane) => document.activeElement?.closest?.(".zv-terminal")?.dataset.terminalPane === pane, pane);
const keyboardAt = () => browser.execute(() => `the keyboard is in ${document.activeElement?.outerHTML.slice(0, 120)}`);

test("a terminal whose screen opens behind the palette leaves it the keyboard; one opened from the palette takes it", async () => {
  const known = await terminalPanes();
  const newPane = async () => (await terminalPanes()).find((p) => !known.includes(p)) ?? null;
  await openPaletteWith(browser, "ctrl+p", "files");
  // As when Ctrl+P comes while a terminal asked for a moment before is still loading its screen.
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.terminal.new"));
  let behind = null;
  await waitFor(async () => (behind = await newPane()) !== null, "no terminal opened");
  type("alwid");
  await waitFor(async () => (await palette(browser))?.text === "alwid", async () => `the palette lost the keys: ${JSON.stringify(await palette(browser))}; ${await keyboardAt()}`);
  assert.equal((await palette(browser)).focused, true);
  await closePalette(browser);
  known.push(behind);

  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type("create new terminal");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("Terminal: Create New Terminal"), "the command was not listed first");
  press("Return");
  let chosen = null;
  await waitFor(async () => (chosen = await newPane()) !== null && (await keyboardIn(chosen)), keyboardAt);
  await browser.execute((ids) => ids.forEach((id) => window.__zoltAutomation.closePane(id)), [behind, chosen]);
  await waitFor(async () => (await terminalPanes()).every((p) => p !== behind && p !== chosen), "the terminals did not close");
});
