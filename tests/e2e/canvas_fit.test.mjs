// Panes where the user needs them and sized to fit: a file opened from Ctrl+P while only the bottom
// panel holds panes goes into the grid; a Browser pane's page lies inside its pane at any zoom; the
// bottom panel keeps its share of the canvas, not its pixels; Tidy Layout can be undone.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { startPageServer } from "./browser_pages.mjs";
import { openFolder, waitUntil } from "./views.mjs";
import { focusWindow, openPaletteWith, palette, press, type } from "./keys.mjs";

let scratch;
let program;
let browser;
let server;

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-fit-")));
  writeFileSync(join(scratch, "placement_probe.txt"), "probe\n");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, scratch);
  // The test driver's strip lies over the bottom of the canvas, and a Browser pane under it counts as covered.
  await browser.execute(() => document.querySelector(".debug-strip")?.setAttribute("style", "display:none"));
});

after(async () => {
  await program?.stop();
  await server?.close();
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

test("a Browser pane's page lies inside its pane at 83 % and 120 % zoom", async () => {
  server = await startPageServer();
  await browser.execute((url) => window.__zoltAutomation.openPane("browser", { url }, "Browser"), `${server.base}/`);
  await waitFor(() => browser.execute(() => !!document.querySelector(".zv-browser[data-browser-pane]")), "no Browser pane");
  const pane = await browser.execute(() => document.querySelector(".zv-browser[data-browser-pane]").dataset.browserPane);
  const inspect = async () => {
    const answer = await pageInvoke(browser, "browser_inspect", { pane });
    assert.ok(answer.ok, JSON.stringify(answer));
    return answer.value;
  };
  // The pane's view area on the screen: CSS pixels times the page's zoom (WebKit keeps devicePixelRatio 1).
  const reserved = (factor) =>
    browser.execute(
      (pane, factor) => {
        const r = document.querySelector(`.zv-browser[data-browser-pane="${pane}"] .zv-browser-view`)?.getBoundingClientRect();
        return r && { x: r.left * factor, y: r.top * factor, width: r.width * factor, height: r.height * factor };
      },
      pane,
      factor,
    );
  const near = (a, b) => Math.abs(a - b) <= 3;
  for (const [command, factor] of [
    ["workbench.action.zoomOut", 1 / 1.2],
    ["workbench.action.zoomIn", 1],
    ["workbench.action.zoomIn", 1.2],
  ]) {
    await browser.execute((command) => window.__zoltAutomation.runCommand(command), command);
    let seen = null;
    await waitFor(
      async () => {
        const [state, want] = [await inspect(), await reserved(factor)];
        seen = { state, want, ratio: await browser.execute(() => window.devicePixelRatio) };
        return !!want && state.drawn && near(state.x, want.x) && near(state.y, want.y) && near(state.width, want.width) && near(state.height, want.height);
      },
      () => `at ${Math.round(factor * 100)} % the page does not lie over its pane: ${JSON.stringify(seen)}`,
    );
  }
});

test("the bottom panel keeps its share of the canvas when the window shrinks and the zoom grows", async () => {
  const run = (command) => browser.execute((command) => window.__zoltAutomation.runCommand(command), command);
  await run("workbench.action.zoomReset");
  await withTimeout(browser.setWindowSize(1600, 1000), 10000, "sizing the window");
  const sizes = () =>
    browser.execute(() => {
      const panel = [...document.querySelectorAll(".dv-groupview-edge")].find((g) => g.clientHeight > 0);
      const canvas = document.querySelector(".canvas");
      return panel && canvas ? { panel: panel.getBoundingClientRect().height, canvas: canvas.clientHeight, inner: window.innerHeight } : null;
    });
  await waitFor(async () => (await sizes())?.inner >= 960, "the window did not take 1600x1000");
  const share = async () => {
    const s = await sizes();
    return s && s.panel / s.canvas;
  };
  const before = await share();
  assert.ok(before > 0.1 && before <= 0.5, `the panel's first share is ${before}`);
  let seen = null;
  const keepsShare = async () => {
    seen = await sizes();
    return !!seen && Math.abs(seen.panel / seen.canvas - before) < 0.04;
  };
  await withTimeout(browser.setWindowSize(1024, 768), 10000, "sizing the window");
  await waitFor(async () => (await keepsShare()) && seen.inner < 800, () => `at 1024x768 the panel did not keep its share ${before}: ${JSON.stringify(seen)}`);
  // Each step zooms from the level stored, so the second waits for the first.
  await run("workbench.action.zoomIn");
  await waitFor(async () => (await sizes())?.inner < 660, "the zoom did not reach 120 %");
  await run("workbench.action.zoomIn");
  await waitFor(async () => (await keepsShare()) && seen.inner < 560, () => `at 144 % the panel did not keep its share ${before}: ${JSON.stringify(seen)}`);
  await run("workbench.action.zoomReset");
});

test("Tidy Layout offers the arrangement before it back", async () => {
  const run = (command) => browser.execute((command) => window.__zoltAutomation.runCommand(command), command);
  for (const [type, title] of [["bookmarks", "Bookmarks"], ["problems", "Problems"], ["audit", "Audit Log"]]) {
    await browser.execute((type, title) => window.__zoltAutomation.openPane(type, {}, title), type, title);
  }
  // Each grid group's panes and rectangle.
  const groups = () =>
    browser.execute(() =>
      JSON.stringify(
        [...document.querySelectorAll(".dv-groupview:not(.dv-groupview-edge):not(.dv-groupview-floating)")]
          .filter((g) => g.clientHeight > 0)
          .map((g) => {
            const r = g.getBoundingClientRect();
            const tabs = [...g.querySelectorAll(".tab")].map((t) => t.textContent);
            return [tabs, Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
          }),
      ),
    );
  const toast = () => browser.execute(() => [...document.querySelectorAll(".toast")].find((t) => t.textContent.includes("The panes were tidied into a grid.")));
  // The arrangement to come back is taken once the three new panes show their tabs: a busy machine
  // draws a group's tab strip after the group itself.
  let before = null;
  await waitFor(async () => {
    before = await groups();
    const titles = JSON.parse(before).flatMap(([tabs]) => tabs);
    return ["Bookmarks", "Problems", "Audit Log"].every((t) => titles.includes(t));
  }, () => `the new panes do not all show their tabs: ${before}`);
  await run("zolt.layout.tidy");
  await waitFor(async () => !!(await toast()), "tidying offered no undo");
  assert.notEqual(await groups(), before, "tidying changed nothing");
  await browser.execute(() => {
    const t = [...document.querySelectorAll(".toast")].find((t) => t.textContent.includes("The panes were tidied into a grid."));
    [...t.querySelectorAll("button")].find((b) => b.textContent === "Undo").click();
  });
  let now = null;
  await waitFor(async () => (now = await groups()) === before, () => `the arrangement did not come back: ${now} instead of ${before}`);
});
