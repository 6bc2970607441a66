// Real X key presses for the keyboard tests (WebDriver's own keys drop doubled letters), and the
// palette and side bar as the page shows them.
import { execFileSync } from "node:child_process";
import { waitUntil } from "./views.mjs";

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
