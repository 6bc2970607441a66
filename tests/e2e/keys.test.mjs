// The keyboard workflow in the real window, pressed as real X key presses: going to a file and a line,
// the command palette and its modes, the terminal's chords, a user's own chord, and zoom.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { openFolder, waitForPage, waitUntil } from "./views.mjs";

let program;
let browser;
let root;
const target = () => join(root, "src", "alpha_widget.ts");

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-keys-")));
  mkdirSync(join(root, "src"));
  mkdirSync(join(root, "docs"));
  const lines = Array.from({ length: 40 }, (_, i) => `export const line${i + 1} = ${i + 1};`);
  writeFileSync(target(), lines.join("\n") + "\n");
  writeFileSync(join(root, "src", "beta.ts"), "export const beta = 2;\n");
  writeFileSync(join(root, "docs", "widgets.md"), "# Widgets\n");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  // Terminals draw with the DOM renderer, whose text the page can read.
  await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: "off" });
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await openFolder(browser, root);
  await focusWindow();
});

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);
const shots = process.env.ZOLT_SHOTS_DIR ?? "/tmp/ui-keys-shots";

async function shot(name) {
  mkdirSync(shots, { recursive: true });
  await browser.saveScreenshot(join(shots, name));
}

// The X keyboard focus goes to the program's window (there is no window manager to give it).
async function focusWindow() {
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "ZOLTMIRVA"], { encoding: "utf8" }).trim().split("\n");
  execFileSync("xdotool", ["windowfocus", "--sync", ids[ids.length - 1]]);
}

// Real key presses: a chord in xdotool's names ("ctrl+shift+p"), or text typed key by key.
function press(...chords) {
  execFileSync("xdotool", ["key", "--delay", "40", ...chords]);
}

function type(text) {
  execFileSync("xdotool", ["type", "--delay", "40", text]);
}

const palette = () =>
  browser.execute(() => {
    const input = document.querySelector(".palette-input");
    if (!input) return null;
    const rows = [...document.querySelectorAll(".palette-row")].map((r) => r.textContent);
    return { text: input.value, mode: document.querySelector(".palette")?.dataset.mode, rows, focused: document.activeElement === input };
  });

const sidebarShown = () => browser.execute(() => (document.querySelector("aside.side-bar")?.offsetWidth ?? 0) > 0);

async function openPaletteWith(chord, mode) {
  press(chord);
  await waitFor(async () => (await palette())?.mode === mode && (await palette()).focused, `${chord} did not open the palette in ${mode} mode`);
}

async function closePalette() {
  press("Escape");
  await waitFor(async () => (await palette()) === null, "Escape did not close the palette");
}

test("Ctrl+P finds a file by part of its name and opens it", async () => {
  await openPaletteWith("ctrl+p", "files");
  type("alwid");
  await waitFor(async () => (await palette())?.rows[0]?.startsWith("alpha_widget.ts"), "the file was not listed first");
  await shot("go-to-file.png");
  press("Return");
  await waitFor(async () => (await palette()) === null, "the palette did not close");
  await waitFor(
    () => browser.execute((path) => [...document.querySelectorAll(".zv-editor-pane")].some((p) => p.dataset.path === path && p.clientWidth > 0), target()),
    "the file did not open in an editor",
  );
});

test("Ctrl+G goes to a line of the open file", async () => {
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor did not take the keyboard");
  await openPaletteWith("ctrl+g", "line");
  type("27");
  await waitFor(async () => (await palette())?.rows[0] === "Go to line 27", "the line was not offered");
  press("Return");
  await waitFor(
    () => browser.execute(() => document.querySelector(".status-bar")?.textContent.includes("Ln 27, Col")),
    "the cursor did not go to line 27",
  );
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor lost the keyboard");
});

test("Ctrl+Shift+P runs View: Toggle Primary Side Bar Visibility", async () => {
  assert.equal(await sidebarShown(), true);
  await openPaletteWith("ctrl+shift+p", "commands");
  type("toggle primary side");
  await waitFor(async () => (await palette())?.rows[0]?.startsWith("View: Toggle Primary Side Bar Visibility"), "the command was not listed first");
  assert.match((await palette()).rows[0], /Ctrl\+B$/);
  await shot("commands.png");
  press("Return");
  await waitFor(async () => !(await sidebarShown()), "the side bar did not hide");
  press("ctrl+b");
  await waitFor(sidebarShown, "Ctrl+B did not show the side bar again");
});

test("with the palette open Ctrl+P switches to file search and Ctrl+B does nothing", async () => {
  await openPaletteWith("ctrl+shift+p", "commands");
  press("ctrl+b");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await sidebarShown(), true);
  assert.equal((await palette())?.mode, "commands");
  press("ctrl+p");
  await waitFor(async () => (await palette())?.mode === "files" && (await palette()).text === "", "Ctrl+P did not switch to file search");
  type(">");
  await waitFor(async () => (await palette())?.mode === "commands", "> did not switch to commands");
  await closePalette();
});

// The rows of the shown terminal, each trimmed.
const terminalRows = () =>
  browser.execute(() =>
    [...document.querySelectorAll(".zv-terminal")]
      .filter((t) => t.clientWidth > 0)
      .flatMap((t) => [...t.querySelectorAll(".xterm-rows > div")].map((r) => r.textContent.replace(/\u00a0/g, " ").trim())),
  );

test("Ctrl+` opens a terminal; chords reach the window while Ctrl+B and Ctrl+C reach the shell", async () => {
  press("ctrl+grave");
  await waitFor(
    () => browser.execute(() => document.activeElement?.closest(".xterm") !== null),
    "Ctrl+` did not open a terminal with the keyboard",
  );
  await waitFor(async () => (await terminalRows()).some(Boolean), "the shell drew no prompt");
  type("cat\n");
  await new Promise((r) => setTimeout(r, 300));
  press("ctrl+b");
  await waitFor(async () => (await terminalRows()).some((r) => r.includes("^B")), "Ctrl+B did not reach the shell");
  assert.equal(await sidebarShown(), true, "Ctrl+B toggled the side bar from inside the terminal");

  await openPaletteWith("ctrl+shift+p", "commands");
  await closePalette();
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".xterm") !== null), "the terminal did not get the keyboard back");

  press("ctrl+c");
  type("echo done-$((20+22))\n");
  await waitFor(async () => (await terminalRows()).includes("done-42"), "Ctrl+C did not stop cat in the terminal");
});

test("a chord recorded in the shortcuts editor replaces the default", async () => {
  press("ctrl+comma");
  await (await browser.$(".settings-page")).waitForDisplayed({ timeout: 10000 });
  await (await (await browser.$(".settings-page .tabs")).$("button=Keyboard Shortcuts")).click();
  const search = await browser.$(".settings-page .settings-search");
  await search.waitForDisplayed({ timeout: 10000 });
  await search.setValue("primary side bar");
  const row = await browser.$('.shortcut-row[data-command="workbench.action.toggleSidebarVisibility"]');
  await (await row.$("button=Change")).click();
  await (await row.$(".shortcut-recorder")).waitForDisplayed({ timeout: 10000 });
  await waitFor(() => browser.execute(() => document.activeElement?.classList.contains("shortcut-recorder")), "the recorder did not take the keyboard");
  press("ctrl+alt+y");
  await waitFor(async () => (await row.getText()).includes("Ctrl+Alt+Y"), "the new chord was not shown");
  const stored = await pageInvoke(browser, "settings_get_user", {});
  assert.equal(stored.value.keybindings?.["workbench.action.toggleSidebarVisibility"], "ctrl+alt+y");

  press("Escape");
  await waitFor(async () => !(await browser.$(".settings-page").isExisting()), "Escape did not close the settings");
  // Out of the terminal, which would keep both chords for its shell.
  await (await browser.$(`.zv-editor-pane[data-path="${target()}"] .view-lines`)).click();
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor did not take the keyboard");
  press("ctrl+b");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await sidebarShown(), true, "the old chord still toggled the side bar");
  press("ctrl+alt+y");
  await waitFor(async () => !(await sidebarShown()), "the user's chord did not toggle the side bar");
  press("ctrl+alt+y");
  await waitFor(sidebarShown, "the side bar did not come back");
});

test("Ctrl+= zooms in and Ctrl+0 resets, stored as the user's zoom level", async () => {
  const level = async () => (await pageInvoke(browser, "settings_get_user", {})).value["window.zoomLevel"];
  press("ctrl+equal");
  await waitFor(async () => (await level()) === 1, "Ctrl+= did not store zoom level 1");
  await waitFor(() => browser.execute(() => document.querySelector(".status-bar")?.textContent.includes("120%")), "the zoom was not shown");
  press("ctrl+0");
  await waitFor(async () => (await level()) === undefined, "Ctrl+0 did not delete the zoom level");
});
