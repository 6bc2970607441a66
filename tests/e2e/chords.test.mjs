// Every default chord of the window, pressed as a real X key press in the real program: each row names
// the chord, the command it must reach, and what must then be seen (a view, a pane, a dialog, a toggle,
// a stored setting, a saved file, a call to the debugger). Rows run in order on one window; those that
// hand the keyboard to a terminal or a web page come last.
// e2e-file-timeout-ms: 360000
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke } from "./harness.mjs";
import { focusWindow, keysTarget, palette, press, sidebarShown, startKeysSession, stopKeysSession, type } from "./keys.mjs";
import { waitGone, waitUntil } from "./views.mjs";

let session;
let browser;
let root;

before(async () => {
  session = await startKeysSession();
  ({ browser, root } = session);
});

after(() => stopKeysSession(session));

const waitFor = (fn, what, timeout = 30000) => waitUntil(browser, fn, what, timeout);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the page shows, asked of the page itself.
const ran = () => browser.execute(() => window.__zoltAutomation?.ran.slice() ?? null);
const debuggerCalls = () => browser.execute(() => window.__zoltAutomation?.debuggerCalls.slice() ?? []);
const clearRan = () =>
  browser.execute(() => {
    window.__zoltAutomation.ran.length = 0;
    window.__zoltAutomation.debuggerCalls.length = 0;
  });
const paletteMode = async () => (await palette(browser))?.mode ?? null;
const sideView = () => browser.execute(() => {
  const aside = document.querySelector("aside.side-bar");
  return aside && aside.offsetWidth > 0 ? aside.dataset.sideView : null;
});
const rightDockShown = () => browser.execute(() => (document.querySelector("aside.right-dock")?.offsetWidth ?? 0) > 0);
const tabs = (type) => browser.execute((type) => document.querySelectorAll(`.tab.type-${type}`).length, type);
// Terminals whose screen can be seen (a hidden panel keeps its tabs laid out, but not their contents).
// A terminal keeps a least height inside its session pane, which a hidden panel folds to nothing: what
// is seen is the smaller of the two.
const shownTerminals = () =>
  browser.execute(() =>
    [...document.querySelectorAll(".zv-terminal")].filter((t) => {
      const pane = t.closest(".zv-session") ?? t;
      return Math.min(t.clientHeight, pane.clientHeight) > 20 && Math.min(t.clientWidth, pane.clientWidth) > 20;
    }).length,
  );
const allTabs = () => browser.execute(() => document.querySelectorAll(".tab").length);
const modalLabel = () => browser.execute(() => document.querySelector('[role="dialog"][aria-modal="true"]')?.getAttribute("aria-label") ?? (document.querySelector('.modal[role="dialog"]') ? "dialog" : null));
const settingsOpen = () => browser.execute(() => !!document.querySelector(".settings-page"));
const zoomLevel = async () => (await pageInvoke(browser, "settings_get_user", {})).value["window.zoomLevel"] ?? 0;
// The groups of panes on the canvas that can be seen, by position.
const groups = () =>
  browser.execute(() =>
    [...document.querySelectorAll(".dv-groupview")]
      .filter((g) => g.offsetWidth > 0 && g.offsetHeight > 0 && g.querySelector(".tab"))
      .map((g) => {
        const r = g.getBoundingClientRect();
        return { x: Math.round(r.x), y: Math.round(r.y), h: Math.round(r.height), tabs: g.querySelectorAll(".tab").length, active: g.classList.contains("dv-active-group") };
      }),
  );
// Tidy: one pane to a cell, rows that each begin at the left edge, cells of a row equally high.
function isTidy(list) {
  if (!list.length || list.some((g) => g.tabs !== 1)) return false;
  const left = Math.min(...list.map((g) => g.x));
  const rows = new Map();
  for (const g of list) rows.set(g.y, [...(rows.get(g.y) ?? []), g]);
  return [...rows.values()].every((row) => Math.min(...row.map((g) => g.x)) === left && Math.max(...row.map((g) => g.h)) - Math.min(...row.map((g) => g.h)) <= 2);
}
const activeGroupAt = async () => (await groups()).findIndex((g) => g.active);

// Presses the chord and waits until the page ran the command (null: a chord that must run nothing).
async function pressFor(chord, command) {
  await clearRan();
  press(chord);
  if (command) await waitFor(async () => (await ran())?.includes(command), `${chord} did not run ${command} (ran: ${JSON.stringify(await ran())})`);
}

async function escapeTo(check, what) {
  press("Escape");
  await waitFor(check, what);
}

async function openFile(name) {
  press("ctrl+p");
  await waitFor(async () => (await paletteMode()) === "files", "the palette did not open for a file");
  type(name);
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith(name), `${name} was not offered`);
  press("Return");
  await waitFor(async () => (await palette(browser)) === null, "the palette did not close");
  // Typing starts once the file's text is in the editor and the editor has the keyboard.
  await waitFor(
    () => browser.execute((name) => [...document.querySelectorAll(".zv-editor-pane")].some((p) => p.dataset.path?.endsWith(`/${name}`) && p.clientWidth > 0 && p.querySelector(".view-lines")?.textContent.includes("export")), name),
    `${name} did not show its text`,
  );
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") != null), "the editor did not take the keyboard");
}

test("the window reports the commands it runs to the test driver", async () => {
  assert.ok(Array.isArray(await ran()), "the automation hooks are missing");
});

const PALETTE_ROWS = [
  ["ctrl+shift+p", "workbench.action.showCommands", "commands"],
  ["F1", "workbench.action.showCommandsF1", "commands"],
  ["ctrl+p", "workbench.action.quickOpen", "files"],
  ["ctrl+g", "workbench.action.gotoLine", "line"],
];
for (const [chord, command, mode] of PALETTE_ROWS) {
  test(`${chord} opens the palette in ${mode} mode`, async () => {
    await pressFor(chord, command);
    await waitFor(async () => (await paletteMode()) === mode, `the palette is not in ${mode} mode`);
    await escapeTo(async () => (await palette(browser)) === null, "Escape did not close the palette");
  });
}

const SIDE_VIEW_ROWS = [
  ["ctrl+shift+f", "workbench.view.search", "search"],
  ["ctrl+shift+g", "workbench.view.scm", "scm"],
  ["ctrl+shift+x", "workbench.view.extensions", "extensions"],
  ["ctrl+shift+d", "workbench.view.debug", "debug"],
  ["ctrl+shift+e", "workbench.view.explorer", "explorer"],
];
for (const [chord, command, view] of SIDE_VIEW_ROWS) {
  test(`${chord} shows the ${view} side view`, async () => {
    await pressFor(chord, command);
    await waitFor(async () => (await sideView()) === view, `the side bar does not show ${view}`);
  });
}

const TOGGLE_ROWS = [
  ["ctrl+b", "workbench.action.toggleSidebarVisibility", () => sidebarShown(browser)],
  ["ctrl+shift+b", "zolt.rightDock.toggle", rightDockShown],
];
for (const [chord, command, shown] of TOGGLE_ROWS) {
  test(`${chord} hides and shows again (${command})`, async () => {
    const before = await shown();
    await pressFor(chord, command);
    await waitFor(async () => (await shown()) === !before, `${chord} did not flip it`);
    await pressFor(chord, command);
    await waitFor(async () => (await shown()) === before, `${chord} did not flip it back`);
  });
}

const ZOOM_ROWS = [
  ["ctrl+equal", "workbench.action.zoomIn", 1],
  ["ctrl+shift+equal", "workbench.action.zoomInShift", 1],
  ["ctrl+KP_Add", "workbench.action.zoomInNumpad", 1],
  ["ctrl+minus", "workbench.action.zoomOut", -1],
  ["ctrl+KP_Subtract", "workbench.action.zoomOutNumpad", -1],
];
for (const [chord, command, level] of ZOOM_ROWS) {
  test(`${chord} zooms to level ${level}, and the reset chords bring it back`, async () => {
    await pressFor(chord, command);
    await waitFor(async () => (await zoomLevel()) === level, `${chord} did not store zoom level ${level}`);
    const reset = level > 0 ? ["ctrl+0", "workbench.action.zoomReset"] : ["ctrl+KP_0", "workbench.action.zoomResetNumpad"];
    await pressFor(...reset);
    await waitFor(async () => (await zoomLevel()) === 0, `${reset[0]} did not reset the zoom`);
  });
}

const DIALOG_ROWS = [
  ["ctrl+comma", "workbench.action.openSettings", settingsOpen, "the settings page"],
  ["ctrl+shift+a", "zolt.agent.launch", async () => (await modalLabel()) === "Launch Agents", "the agent launcher"],
  ["ctrl+n", "workbench.action.files.newUntitledFile", async () => (await modalLabel()) !== null, "the new file prompt"],
];
for (const [chord, command, open, what] of DIALOG_ROWS) {
  test(`${chord} opens ${what}, which Escape closes`, async () => {
    await pressFor(chord, command);
    await waitFor(open, `${what} did not open`);
    await escapeTo(async () => !(await open()), `Escape did not close ${what}`);
  });
}

test("ctrl+o asks for a folder in the desktop's folder dialog", async () => {
  await pressFor("ctrl+o", "workbench.action.files.openFolder");
  let dialog = "";
  await waitFor(async () => {
    try {
      dialog = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "Open Folder"], { encoding: "utf8" }).trim().split("\n").pop();
    } catch {
      dialog = "";
    }
    return dialog !== "";
  }, "no folder dialog appeared");
  execFileSync("xdotool", ["windowfocus", "--sync", dialog]);
  press("Escape");
  await sleep(500);
  focusWindow();
});

test("ctrl+shift+m opens the Problems pane", async () => {
  await pressFor("ctrl+shift+m", "workbench.actions.view.problems");
  await waitFor(async () => (await tabs("problems")) === 1, "no Problems pane");
});

test("ctrl+s saves the active file and ctrl+alt+s saves all", async () => {
  const file = keysTarget(root);
  await openFile("alpha_widget.ts");
  press("ctrl+Home");
  // No Return: it would take the editor's suggestion instead of breaking the line.
  type("// first ");
  await waitFor(() => browser.execute(() => !!document.querySelector(".tab.type-editor.dirty")), "the typing did not reach the editor");
  await pressFor("ctrl+s", "workbench.action.files.save");
  try {
    await waitFor(() => readFileSync(file, "utf8").startsWith("// first export"), "ctrl+s did not write the file");
  } catch (error) {
    const shown = await browser.execute(() => [...document.querySelectorAll(".toast, .modal")].map((t) => t.textContent).join(" | "));
    throw new Error(`${error.message}: the file begins ${JSON.stringify(readFileSync(file, "utf8").slice(0, 60))}; shown: ${shown}`);
  }
  type("// second ");
  await waitFor(() => browser.execute(() => !!document.querySelector(".tab.type-editor.dirty")), "the second typing did not reach the editor");
  await pressFor("ctrl+alt+s", "workbench.action.files.saveAll");
  await waitFor(() => readFileSync(file, "utf8").startsWith("// first // second export"), "ctrl+alt+s did not write the file");
  await waitGone(browser, ".tab.type-editor.dirty", "the tab still shows unsaved changes");
});

test("shift+alt+= and shift+alt+- split the active pane right and down", async () => {
  const before = await groups();
  await pressFor("shift+alt+equal", "zolt.pane.splitRight");
  await waitFor(async () => (await groups()).length === before.length + 1, "no pane to the right");
  await pressFor("shift+alt+minus", "zolt.pane.splitDown");
  await waitFor(async () => (await groups()).length === before.length + 2, "no pane below");
  const after = await groups();
  assert.ok(new Set(after.map((g) => g.y)).size > 1, "the down split did not stack panes");
});

test("F6 and shift+F6 move between panes", async () => {
  const start = await activeGroupAt();
  await pressFor("F6", "zolt.pane.focusNext");
  await waitFor(async () => (await activeGroupAt()) !== start, "F6 did not move to another pane");
  await pressFor("shift+F6", "zolt.pane.focusPrevious");
  await waitFor(async () => (await activeGroupAt()) === start, "shift+F6 did not come back");
});

test("ctrl+shift+Return maximises the active pane and restores the layout", async () => {
  const count = (await groups()).length;
  await pressFor("ctrl+shift+Return", "zolt.pane.maximize");
  await waitFor(async () => (await groups()).length === 1, "the pane was not maximised");
  await pressFor("ctrl+shift+Return", "zolt.pane.maximize");
  await waitFor(async () => (await groups()).length === count, "the layout was not restored");
});

test("ctrl+alt+t tidies the panes into even rows", async () => {
  const before = await groups();
  // The splits left a column cut in two beside whole-height panes.
  assert.equal(isTidy(before), false, `the layout is tidy already: ${JSON.stringify(before)}`);
  const panes = before.reduce((n, g) => n + g.tabs, 0);
  await pressFor("ctrl+alt+t", "zolt.layout.tidy");
  await waitFor(async () => {
    const after = await groups();
    return after.length === panes && isTidy(after);
  }, "the panes were not tidied into even rows");
});

test("ctrl+shift+w and ctrl+w close the active pane, ctrl+shift+t reopens one", async () => {
  await pressFor("ctrl+shift+m", "workbench.actions.view.problems");
  const before = await allTabs();
  await pressFor("ctrl+shift+w", "zolt.pane.close");
  await waitFor(async () => (await allTabs()) === before - 1, "ctrl+shift+w closed no pane");
  await pressFor("ctrl+w", "workbench.action.closeActiveEditor");
  await waitFor(async () => (await allTabs()) === before - 2, "ctrl+w closed no pane");
  await pressFor("ctrl+shift+t", "zolt.pane.reopen");
  await waitFor(async () => (await allTabs()) === before - 1, "ctrl+shift+t reopened no pane");
});

test("F5 without a debugger shows Run and Debug", async () => {
  await pressFor("ctrl+shift+e", "workbench.view.explorer");
  await pressFor("F5", "workbench.action.debug.start");
  await waitFor(async () => (await sideView()) === "debug", "F5 did not show Run and Debug");
});

test("ctrl+shift+y opens the debug console", async () => {
  await pressFor("ctrl+shift+y", "workbench.debug.action.toggleRepl");
  await waitFor(async () => (await tabs("debugConsole")) === 1, "no debug console pane");
});

// With a debugger installed: [state of the session, chord, command, call the debugger must get].
const DEBUG_ROWS = [
  ["inactive", "F5", "workbench.action.debug.start", "start(false)"],
  ["inactive", "ctrl+F5", "workbench.action.debug.run", "start(true)"],
  ["running", "F6", "workbench.action.debug.pause", "pause"],
  ["running", "shift+F5", "workbench.action.debug.stop", "stop"],
  ["running", "ctrl+shift+F5", "workbench.action.debug.restart", "restart"],
  ["paused", "F5", "workbench.action.debug.continue", "continue"],
  ["paused", "F10", "workbench.action.debug.stepOver", "stepOver"],
  ["paused", "F11", "workbench.action.debug.stepInto", "stepInto"],
  ["paused", "shift+F11", "workbench.action.debug.stepOut", "stepOut"],
  ["paused", "F9", "editor.debug.action.toggleBreakpoint", "toggleBreakpoint"],
];
for (const [state, chord, command, call] of DEBUG_ROWS) {
  test(`${chord} while the debugger is ${state} runs ${command}`, async () => {
    await browser.execute((state) => {
      if (!window.__zoltAutomation.debuggerInstalled) {
        window.__zoltAutomation.installRecordingDebugger();
        window.__zoltAutomation.debuggerInstalled = true;
      }
      window.__zoltAutomation.setDebugState(state);
    }, state);
    await pressFor(chord, command);
    await waitFor(async () => (await debuggerCalls()).includes(call), `the debugger was not asked to ${call}`);
    assert.deepEqual(await debuggerCalls(), [call], "the chord reached the debugger more than once or reached something else");
  });
}

test("F6 moves between panes again once the debugger is not running", async () => {
  await browser.execute(() => window.__zoltAutomation.setDebugState("inactive"));
  await pressFor("F6", "zolt.pane.focusNext");
  assert.deepEqual(await debuggerCalls(), []);
});

// These leave the keyboard in a terminal or a page, so they come last.
test("ctrl+shift+` opens a terminal in the panel; ctrl+j and ctrl+` hide and show it", async () => {
  const before = await tabs("session");
  await pressFor("ctrl+shift+grave", "workbench.action.terminal.new");
  await waitFor(async () => (await tabs("session")) === before + 1, "no new terminal");
  await waitFor(async () => (await shownTerminals()) >= 1, "the terminal is not shown");
  await pressFor("ctrl+j", "workbench.action.togglePanel");
  await waitFor(async () => (await shownTerminals()) === 0, "ctrl+j did not hide the panel");
  await pressFor("ctrl+j", "workbench.action.togglePanel");
  await waitFor(async () => (await shownTerminals()) >= 1, "ctrl+j did not show the panel");
  await pressFor("ctrl+grave", "workbench.action.terminal.toggle");
  await waitFor(async () => (await shownTerminals()) === 0, "ctrl+` did not hide the terminal");
  await pressFor("ctrl+grave", "workbench.action.terminal.toggle");
  await waitFor(async () => (await shownTerminals()) >= 1, "ctrl+` did not show the terminal");
});

test("ctrl+l gives the keyboard to the active browser pane's address bar", async () => {
  press("ctrl+shift+p");
  await waitFor(async () => (await paletteMode()) === "commands", "the palette did not open");
  type("Open Browser Pane");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("View: Open Browser Pane"), "the command was not offered");
  press("Return");
  await waitFor(async () => (await tabs("browser")) === 1, "no browser pane");
  await pressFor("ctrl+l", "zolt.browser.focusAddress");
  await waitFor(() => browser.execute(() => document.activeElement?.classList.contains("zv-browser-address")), "the address bar did not take the keyboard");
  await pressFor("ctrl+shift+w", "zolt.pane.close");
  await waitGone(browser, ".tab.type-browser", "the browser pane did not close");
});
