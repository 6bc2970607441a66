// Chords in the real window, pressed as real X key presses: a user's own chord recorded in the
// shortcuts editor, zoom, and a terminal that keeps its own keys while the window's chords still work.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { pageInvoke } from "./harness.mjs";
import { closePalette, openPaletteWith, press, sidebarShown, startKeysSession, stopKeysSession, type } from "./keys.mjs";
import { waitUntil } from "./views.mjs";

let session;
let browser;

before(async () => {
  session = await startKeysSession({ domTerminals: true });
  ({ browser } = session);
});

after(() => stopKeysSession(session));

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

// Whether the process `pid` has a child named `name`.
function runsChild(pid, name) {
  try {
    const children = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
    return children.some((child) => {
      try {
        return readFileSync(`/proc/${child}/comm`, "utf8").trim() === name;
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}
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
  press("ctrl+b");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await sidebarShown(browser), true, "the old chord still toggled the side bar");
  press("ctrl+alt+y");
  await waitFor(async () => !(await sidebarShown(browser)), "the user's chord did not toggle the side bar");
  press("ctrl+alt+y");
  await waitFor(() => sidebarShown(browser), "the side bar did not come back");
});

test("Ctrl+= zooms in and Ctrl+0 resets, stored as the user's zoom level", async () => {
  const level = async () => (await pageInvoke(browser, "settings_get_user", {})).value["window.zoomLevel"];
  press("ctrl+equal");
  await waitFor(async () => (await level()) === 1, "Ctrl+= did not store zoom level 1");
  await waitFor(() => browser.execute(() => document.querySelector(".status-bar")?.textContent.includes("120%")), "the zoom was not shown");
  press("ctrl+0");
  await waitFor(async () => (await level()) === undefined, "Ctrl+0 did not delete the zoom level");
});

// The rows of the shown terminal, each trimmed.
const terminalRows = () =>
  browser.execute(() =>
    [...document.querySelectorAll(".zv-terminal")]
      .filter((t) => t.clientWidth > 0)
      .flatMap((t) => [...(t.shadowRoot ?? t).querySelectorAll(".xterm-rows > div")].map((r) => r.textContent.replace(/\u00a0/g, " ").trim())),
  );

test("Ctrl+` opens a terminal; chords reach the window while Ctrl+B and Ctrl+C reach the shell", async () => {
  press("ctrl+grave");
  await waitFor(
    () => browser.execute(() => document.activeElement?.closest(".zv-terminal")?.shadowRoot?.activeElement?.closest(".xterm") != null),
    "Ctrl+` did not open a terminal with the keyboard",
  );
  await waitFor(async () => (await terminalRows()).some(Boolean), "the shell drew no prompt");
  type("cat\n");
  // Ctrl+B shows as "^B" only once `cat` reads the terminal: a key that comes while the shell still
  // holds the line is read without its echo. Waited for, not timed: the shell's child is `cat`.
  await waitFor(async () => {
    const id = await browser.execute(() => [...document.querySelectorAll(".zv-terminal[data-session-id]")].find((t) => t.clientWidth > 0)?.dataset.sessionId);
    const terminals = (await pageInvoke(browser, "terminal_list", {})).value ?? [];
    const pid = terminals.find((t) => String(t.id) === id)?.pid;
    return pid != null && runsChild(pid, "cat");
  }, "cat did not start in the shell");
  press("ctrl+b");
  await waitFor(async () => (await terminalRows()).some((r) => r.includes("^B")), "Ctrl+B did not reach the shell");
  assert.equal(await sidebarShown(browser), true, "Ctrl+B toggled the side bar from inside the terminal");

  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  await closePalette(browser);
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".zv-terminal")?.shadowRoot?.activeElement?.closest(".xterm") != null), "the terminal did not get the keyboard back");

  press("ctrl+c");
  type("echo done-$((20+22))\n");
  await waitFor(async () => (await terminalRows()).includes("done-42"), "Ctrl+C did not stop cat in the terminal");
});

