// e2e-screen: 1920x1080
// Panes where the user needs them and sized to fit: a file opened from Ctrl+P while only the bottom
// panel holds panes goes into the grid; a Browser pane's page lies inside its pane at any zoom; the
// bottom panel keeps its share of the canvas, not its pixels; Tidy Layout can be undone; with twelve
// panes of every working kind, each pane's controls lie inside it (or in a body that scrolls them
// into view) at 1920x1080, at 1366x768 and at 125 % zoom.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { cpSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, afterEach, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { startPageServer } from "./browser_pages.mjs";
import { openFolder, panesFollowCanvas, waitUntil } from "./views.mjs";
import { focusWindow, openPaletteWith, palette, press, type } from "./keys.mjs";

let scratch;
let program;
let browser;
let server;
// The window as the file found it, which every case leaves it as: its size, and the page's size at 100 %.
let start;

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-fit-")));
  writeFileSync(join(scratch, "placement_probe.txt"), "probe\n");
  // The fake agents, signed in, for the panes of the last test.
  const fixtures = join(dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "agents");
  cpSync(join(fixtures, "home-signed-in"), join(scratch, "home"), { recursive: true });
  process.env.HOME = join(scratch, "home");
  process.env.PATH = `${join(fixtures, "e2e-bin")}:/usr/local/bin:/usr/bin:/bin`;
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, scratch);
  // The test driver's strip lies over the bottom of the canvas, and a Browser pane under it counts as covered.
  await browser.execute(() => document.querySelector(".debug-strip")?.setAttribute("style", "display:none"));
  server = await startPageServer();
  start = { size: await browser.getWindowSize(), inner: await innerSize() };
});

const innerSize = () => browser.execute(() => [window.innerWidth, window.innerHeight]);

// Each case starts from the window as the file found it, whatever the case before did or where it
// failed: no palette, no panes, the first size and 100 %.
afterEach(async () => {
  await browser.execute(() => {
    document.querySelector(".palette-backdrop")?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    const ids = new Set([...document.querySelectorAll("[data-pane-id]")].map((p) => p.dataset.paneId));
    for (const id of ids) window.__zoltAutomation.closePane(id);
  });
  assert.ok((await pageInvoke(browser, "window_set_zoom", { level: 0 })).ok);
  await withTimeout(browser.setWindowSize(start.size.width, start.size.height), 10000, "sizing the window");
  let seen = null;
  await waitFor(
    async () => {
      seen = await browser.execute(() => ({
        panes: document.querySelectorAll("[data-pane-id]").length,
        palette: !!document.querySelector(".palette-backdrop"),
        inner: [window.innerWidth, window.innerHeight],
      }));
      return seen.panes === 0 && !seen.palette && Math.abs(seen.inner[0] - start.inner[0]) <= 1 && Math.abs(seen.inner[1] - start.inner[1]) <= 1;
    },
    () => `the window did not come back to how the file found it (${JSON.stringify(start)}): ${JSON.stringify(seen)}`,
  );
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

// A terminal in the bottom panel, through the command the keys and menus run.
async function terminalInPanel() {
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.terminal.new"));
  let seen = null;
  await waitFor(
    async () => (seen = await regionOf(".zv-session")) === "panel",
    async () =>
      `the terminal did not open in the bottom panel: it is in ${seen}; ${await browser.execute(() =>
        JSON.stringify([...document.querySelectorAll(".zv-session, .dv-groupview")].map((e) => [e.className, JSON.stringify(e.getBoundingClientRect())])),
      )}`,
  );
}

test("Ctrl+P opens a file in the grid when only the bottom panel holds panes", async () => {
  await terminalInPanel();
  focusWindow();
  await openPaletteWith(browser, "ctrl+p", "files");
  type("placement_pro");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("placement_probe.txt"), "the file was not listed");
  press("Return");
  await waitFor(async () => (await regionOf(".zv-editor-pane")) !== null, "the file did not open in a shown editor");
  assert.equal(await regionOf(".zv-editor-pane"), "grid", "the file opened outside the grid");
});

test("a Browser pane's page lies inside its pane at 83 % and 120 % zoom", async () => {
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
  // Emptied, the panel folds to its tab strip; the next terminal put there opens it again.
  await terminalInPanel();
  await browser.execute(() => window.__zoltAutomation.closePane(document.querySelector(".pane-body[data-pane-id]").dataset.paneId));
  await waitFor(() => browser.execute(() => !document.querySelector(".zv-session")), "the terminal did not close");
  await terminalInPanel();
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
  // The share, or the panel's least height (80 px) where the share of a small canvas is less.
  const keepsShare = async () => {
    seen = await sizes();
    return !!seen && Math.abs(seen.panel / seen.canvas - Math.max(before, 80 / seen.canvas)) < 0.04;
  };
  await withTimeout(browser.setWindowSize(1024, 768), 10000, "sizing the window");
  await waitFor(async () => (await keepsShare()) && seen.inner < 800, () => `at 1024x768 the panel did not keep its share ${before}: ${JSON.stringify(seen)}`);
  // Each step zooms from the level stored, so the second waits for the first.
  await run("workbench.action.zoomIn");
  await waitFor(async () => (await sizes())?.inner < 660, "the zoom did not reach 120 %");
  await run("workbench.action.zoomIn");
  await waitFor(async () => (await keepsShare()) && seen.inner < 560, () => `at 144 % the panel did not keep its share ${before}: ${JSON.stringify(seen)}`);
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
    return ["Bookmarks", "Problems", "Audit Log"].every((t) => titles.includes(t)) && (await panesFollowCanvas(browser));
  }, () => `the new panes do not all show their tabs where the grid puts them: ${before}`);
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

// Every control of every pane shown that cannot be reached: outside its pane, clipped by a box that
// does not scroll, squeezed to nothing, a text field too narrow to type in, or lying over another
// control or a text of its pane. A box that scrolls brings what it holds into view.
const unreachableControls = () =>
  browser.execute(() => {
    const found = [];
    const inside = (a, b) => a.left >= b.left - 1 && a.right <= b.right + 1 && a.top >= b.top - 1 && a.bottom <= b.bottom + 1;
    const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 2 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 2;
    for (const pane of document.querySelectorAll(".pane-body[data-pane-id]")) {
      const box = pane.getBoundingClientRect();
      if (box.width < 1 || box.height < 1) continue;
      const name = `${pane.dataset.paneId} (${Math.round(box.width)}x${Math.round(box.height)})`;
      const controls = [...pane.querySelectorAll("button, input:not([type=hidden]), select, textarea")].filter((c) => c.getClientRects().length > 0 && getComputedStyle(c).visibility !== "hidden");
      const reach = [];
      for (const control of controls) {
        const label = `${control.tagName.toLowerCase()} ${control.dataset.action ?? control.getAttribute("aria-label") ?? control.textContent.trim().slice(0, 24)}`;
        const r = control.getBoundingClientRect();
        if (r.width < 4 || r.height < 4) {
          found.push(`${name}: ${label} is squeezed to ${Math.round(r.width)}x${Math.round(r.height)}`);
          continue;
        }
        if ((control.tagName === "TEXTAREA" || (control.tagName === "INPUT" && control.type === "text")) && r.width < 120) {
          found.push(`${name}: ${label} is only ${Math.round(r.width)} px wide`);
        }
        let span = { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
        let ok = true;
        for (let a = control.parentElement; a && a !== pane; a = a.parentElement) {
          const style = getComputedStyle(a);
          const ar = a.getBoundingClientRect();
          for (const [axis, lo, hi] of [["overflowX", "left", "right"], ["overflowY", "top", "bottom"]]) {
            const how = style[axis];
            if (how === "auto" || how === "scroll") span = { ...span, [lo]: Math.max(span[lo], ar[lo]), [hi]: Math.min(span[hi], ar[hi]) };
            else if ((how === "hidden" || how === "clip") && (span[lo] < ar[lo] - 1 || span[hi] > ar[hi] + 1)) ok = false;
          }
        }
        if (!ok || !inside(span, box)) found.push(`${name}: ${label} lies out of reach at ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`);
        // What lies over what goes by the part its scrolling boxes show: a control scrolled out of view covers nothing.
        else reach.push([label, span, control]);
      }
      for (let i = 0; i < reach.length; i++) {
        for (let j = i + 1; j < reach.length; j++) {
          const [a, ra, ca] = reach[i];
          const [b, rb, cb] = reach[j];
          if (!ca.contains(cb) && !cb.contains(ca) && overlap(ra, rb)) found.push(`${name}: ${a} lies over ${b}`);
        }
      }
      // Texts of the pane's own (not of its controls) that a control covers.
      const texts = [...pane.querySelectorAll("span, p")].filter(
        (t) => [...t.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()) && !t.closest("button, label, select, .zv-terminal, .zv-chat-list"),
      );
      for (const t of texts) {
        const range = document.createRange();
        range.selectNodeContents(t);
        // A text cut off by its own box (an ellipsis) is drawn only inside that box.
        const own = getComputedStyle(t).overflowX === "visible" ? null : t.getBoundingClientRect();
        for (const whole of range.getClientRects()) {
          const tr = own ? { left: Math.max(whole.left, own.left), right: Math.min(whole.right, own.right), top: whole.top, bottom: whole.bottom } : whole;
          const hit = reach.find(([, r, c]) => !c.contains(t) && !t.contains(c) && overlap(r, tr));
          if (hit) found.push(`${name}: ${hit[0]} lies over the text "${t.textContent.trim().slice(0, 30)}"`);
        }
      }
    }
    return [...new Set(found)];
  });

test("with twelve panes every pane's controls can be reached at 1920x1080, at 1366x768 and at 125 % zoom", async () => {
  const run = (command) => browser.execute((command) => window.__zoltAutomation.runCommand(command), command);
  const open = (type, params, title) => browser.execute((type, params, title) => window.__zoltAutomation.openPane(type, params, title), type, params, title);
  const agent = (i, view) => ({ kind: "agent", title: `Agent ${i}`, cwd: scratch, shell: null, task: null, sessionId: null, agentId: "claude", launch: true, view });
  for (let i = 1; i <= 7; i++) await open("session", agent(i, "terminal"), `Agent ${i}`);
  for (let i = 8; i <= 9; i++) await open("session", agent(i, "chat"), `Agent ${i}`);
  await open("session", { kind: "shell", title: "Terminal", cwd: scratch, shell: null, task: null, sessionId: null }, "Terminal");
  await open("browser", { url: `${server.base}/errors` }, "Browser");
  await open("browser", { url: "http://127.0.0.1:9/unreachable" }, "Browser");
  await run("zolt.layout.tidy");
  // The BRINDAXEL form open in a terminal agent and in a chat, the page problems shown in a Browser pane.
  await waitFor(() => browser.execute(() => document.querySelectorAll('[data-action="brindo-toggle"]').length >= 9), "the agents' composers do not show");
  // A chat pane has one box to type in: its queue takes the chat's text instead of showing a box of its own.
  assert.deepEqual(await browser.execute(() => [...document.querySelectorAll(".zv-chat")].map((c) => c.querySelectorAll("textarea").length)), [1, 1]);
  await browser.execute(() => {
    // The switches sit in each pane's header line (its tab row).
    const header = (pane) => document.querySelector(`[data-pane-header="${document.querySelector(pane).closest("[data-pane-id]").dataset.paneId}"]`);
    header('.zv-session[data-kind="agent"]').querySelector('[data-action="brindo-toggle"]').click();
    header(".zv-chat").querySelector('[data-action="brindo-toggle"]').click();
    document.querySelector(".zv-browser-problems-btn").click();
  });
  for (const [width, height, level] of [[1920, 1080, 0], [1366, 768, 0], [1920, 1080, Math.log(1.25) / Math.log(1.2)], [1366, 768, Math.log(1.25) / Math.log(1.2)]]) {
    // The zoom set as the zoom commands set it, at the factor 1.25 their half steps skip.
    assert.ok((await pageInvoke(browser, "window_set_zoom", { level })).ok);
    await withTimeout(browser.setWindowSize(width, height), 10000, "sizing the window");
    const zoom = Math.pow(1.2, level);
    let seen = [];
    await waitFor(
      async () => {
        const inner = await browser.execute(() => [window.innerWidth, window.innerHeight, document.querySelectorAll(".pane-body[data-pane-id]").length]);
        if (Math.abs(inner[0] * zoom - width) > 80 || inner[2] < 12) return false;
        if (!(await panesFollowCanvas(browser))) {
          seen = ["the panes do not lie where the grid puts them"];
          return false;
        }
        seen = await unreachableControls();
        return seen.length === 0;
      },
      () => `at ${width}x${height} and ${Math.round(zoom * 100)} %: ${JSON.stringify(seen, null, 1)}`,
      30000,
    );
  }
});
