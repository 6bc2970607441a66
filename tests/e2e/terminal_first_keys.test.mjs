// The first terminal after a fresh start, asked for with Ctrl+` while a code editor has the keyboard:
// everything typed at once after the chord reaches the shell, none of it the open file.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { pageInvoke } from "./harness.mjs";
import { focusWindow, keysTarget, openPaletteWith, palette, press, startKeysSession, stopKeysSession } from "./keys.mjs";
import { waitUntil } from "./views.mjs";

let session;
let browser;
const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

before(async () => {
  session = await startKeysSession();
  browser = session.browser;
});

after(async () => {
  await stopKeysSession(session);
});

test("keys typed right after Ctrl+` wait for the new terminal and never reach the editor", async () => {
  const target = keysTarget(session.root);
  const before = readFileSync(target, "utf8");
  await openPaletteWith(browser, "ctrl+p", "files");
  press("a", "l", "w", "i", "d");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("alpha_widget.ts"), "the file was not listed first");
  press("Return");
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor did not take the keyboard");
  focusWindow();
  // The chord and the command line in one go, with no wait between them: the terminal's code and its
  // shell are still loading while the letters come.
  press("ctrl+grave", "e", "c", "h", "o", "space", "k", "e", "y", "s", "minus", "i", "n", "Return");
  const ids = async () => (await pageInvoke(browser, "terminal_list", {})).value?.map((t) => t.id) ?? [];
  await waitFor(async () => (await ids()).length === 1, "Ctrl+` opened no terminal", 20000);
  const [id] = await ids();
  await waitFor(
    async () => (await pageInvoke(browser, "terminal_screen", { id })).value?.some((l) => l === "keys-in"),
    async () => `the shell did not get every key: ${JSON.stringify((await pageInvoke(browser, "terminal_screen", { id })).value)}`,
    20000,
  );
  const dirty = await browser.execute(() => [...document.querySelectorAll(".tab")].filter((t) => t.querySelector(".tab-dirty")).map((t) => t.textContent));
  assert.deepEqual(dirty, [], "an editor took keys meant for the terminal");
  assert.equal(readFileSync(target, "utf8"), before);
  const model = await browser.execute(() => (document.querySelector(".monaco-editor .view-lines")?.textContent ?? "").replace(/\u00a0/g, " "));
  assert.ok(model.startsWith("export const line1 = 1;"), `the editor shows ${JSON.stringify(model.slice(0, 60))}`);
  // Afterwards the terminal has the keyboard.
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".zv-terminal") != null), "the terminal does not have the keyboard");
});
