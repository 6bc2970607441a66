// Real X key presses for the keyboard tests (WebDriver's own keys drop doubled letters), and the
// palette and side bar as the page shows them.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { openFolder, waitForPage, waitUntil } from "./views.mjs";

// The X keyboard focus goes to the program's window (there is no window manager to give it).
export function focusWindow() {
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "ZOLTMIRVA"], { encoding: "utf8" }).trim().split("\n");
  execFileSync("xdotool", ["windowfocus", "--sync", ids[ids.length - 1]]);
}

// A chord in xdotool's names ("ctrl+shift+p"), or text typed key by key.
export function press(...chords) {
  execFileSync("xdotool", ["key", "--delay", "40", ...chords]);
}

export function type(text) {
  execFileSync("xdotool", ["type", "--delay", "40", text]);
}

export const palette = (browser) =>
  browser.execute(() => {
    const input = document.querySelector(".palette-input");
    if (!input) return null;
    const rows = [...document.querySelectorAll(".palette-row")].map((r) => r.textContent);
    return { text: input.value, mode: document.querySelector(".palette")?.dataset.mode, rows, focused: document.activeElement === input };
  });

export const sidebarShown = (browser) => browser.execute(() => (document.querySelector("aside.side-bar")?.offsetWidth ?? 0) > 0);

export async function openPaletteWith(browser, chord, mode) {
  press(chord);
  await waitUntil(browser, async () => (await palette(browser))?.mode === mode && (await palette(browser)).focused, `${chord} did not open the palette in ${mode} mode`);
}

export async function closePalette(browser) {
  press("Escape");
  await waitUntil(browser, async () => (await palette(browser)) === null, "Escape did not close the palette");
}

// The file the keyboard tests go to by name and line.
export const keysTarget = (root) => join(root, "src", "alpha_widget.ts");

// A small project to open: the target of 40 numbered lines, a second source file and a document,
// so a part of a name matches more than one entry.
export function makeKeysProject() {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-keys-")));
  mkdirSync(join(root, "src"));
  mkdirSync(join(root, "docs"));
  const lines = Array.from({ length: 40 }, (_, i) => `export const line${i + 1} = ${i + 1};`);
  writeFileSync(keysTarget(root), lines.join("\n") + "\n");
  writeFileSync(join(root, "src", "beta.ts"), "export const beta = 2;\n");
  writeFileSync(join(root, "docs", "widgets.md"), "# Widgets\n");
  return root;
}

// The program started on a fresh keys project with the X focus on its window. With `domTerminals`
// terminals draw with the DOM renderer, whose text the page can read.
export async function startKeysSession({ domTerminals = false } = {}) {
  const root = makeKeysProject();
  let program;
  try {
    program = await startProgram();
    const browser = program.browser;
    await waitForPage(browser);
    if (domTerminals) {
      await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: "off" });
      await withTimeout(browser.refresh(), 15000, "reloading");
      await waitForPage(browser);
    }
    await openFolder(browser, root);
    focusWindow();
    return { program, browser, root };
  } catch (error) {
    await program?.stop();
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
}

export async function stopKeysSession(session) {
  if (!session) return;
  await session.program.stop();
  rmSync(session.root, { recursive: true, force: true });
}
