// Terminal panes stay light: a pane hidden while its shell floods shows the end of the output when it
// is shown again (rebuilt from the back end's replay), a shown pane that falls behind a flood catches
// up the same way, and twenty panes drawn at once hold only a few
// WebGL contexts, all of which are given back when the panes close.
// Its floods take most of two minutes on two busy processors (each step waits for its own condition).
// e2e-file-timeout-ms: 300000
// e2e-cost-s: 42
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import {
  clickLightScreen,
  closeAllTerminals,
  openTerminals,
  paneRows,
  paneSessionIds,
  savedSessionIds,
  typeInto,
  watchWebglContexts,
  webglContexts,
} from "./terminals.mjs";
import { openFolder, treeRow, waitUntil } from "./views.mjs";
import { focusWindow } from "./keys.mjs";

let program;
let browser;
let root;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

async function restartPageWith(gpu) {
  // The layout is saved a moment after it changes; a reload sooner would bring closed panes back. The
  // reload waits until the saved layout holds the page's terminals and no others (with no folder open
  // nothing is saved); a pause of its own was too short for a busy machine's timers.
  const live = (await paneSessionIds(browser)).sort((a, b) => a - b).join();
  let saved = null;
  await waitFor(
    async () => {
      const answer = await pageInvoke(browser, "workspace_session_load", {});
      if (!answer.ok) return true;
      saved = savedSessionIds(answer.value).sort((a, b) => a - b).join();
      return saved === live;
    },
    () => `the saved layout holds the terminals ${saved}, the page ${live}`,
  );
  await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: gpu });
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
}

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-term-panes-")));
  writeFileSync(join(root, "notes.txt"), "notes\n");
  // Composited as on a machine with a GPU, so the WebGL renderer and its few slots are used even
  // where the page would otherwise be painted without one (and draw terminals with the DOM).
  process.env.ZOLT_GPU_COMPOSITING = "1";
  program = await startProgram();
  delete process.env.ZOLT_GPU_COMPOSITING;
  browser = program.browser;
  await waitForPage(browser);
  await pageInvoke(browser, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
  // The DOM renderer first: its rows are text the test can read.
  await restartPageWith("off");
  await openFolder(browser, root);
  await treeRow(browser, join(root, "notes.txt"));
});

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

async function screenOf(id) {
  const answer = await pageInvoke(browser, "terminal_screen", { id });
  return JSON.stringify(answer.value);
}

test("a shown pane that falls behind a flood ends on its final line and keeps taking input", async () => {
  await openTerminals(browser, 1);
  const [id] = await paneSessionIds(browser);
  await waitFor(async () => (await paneRows(browser, id)).some(Boolean), "the shell drew no prompt");
  // The keyboard is in the pane, so it keeps its emulator, which catches up from the back end's replay.
  focusWindow();
  await waitFor(
    () =>
      browser.execute((id) => {
        const pane = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
        pane.shadowRoot.querySelector(".xterm textarea")?.focus();
        return document.activeElement === pane;
      }, id),
    "the pane did not take the keyboard",
  );
  // Some twelve megabytes at once: more than the page takes in time, so output is let go and the pane
  // rebuilds from the back end's replay, perhaps several times over.
  await typeInto(browser, id, "yes 'flood line of the shown pane' | head -n 400000; echo zv-end-$((40+2))\r");
  await waitFor(async () => (await screenOf(id)).includes("zv-end-42"), "the back end never saw the end of the flood", 60000);
  await waitFor(async () => (await paneRows(browser, id)).includes("zv-end-42"), "the pane does not show the final line", 20000);
  const rows = (await paneRows(browser, id)).filter(Boolean);
  assert.equal(rows[rows.indexOf("zv-end-42") - 1], "flood line of the shown pane", `the last rows: ${JSON.stringify(rows.slice(-4))}`);
  assert.notEqual(await browser.execute((id) => document.querySelector(`.zv-terminal[data-session-id="${id}"]`).dataset.renderer, id), "light");
  await typeInto(browser, id, "echo zv-after-$((1+1))\r");
  await waitFor(async () => (await paneRows(browser, id)).includes("zv-after-2"), "the pane stopped showing new output after the flood", 10000);
  await closeAllTerminals(browser);
});

test("a pane hidden while its shell floods shows the final line when shown again", async () => {
  // With no bottom panel yet, its button opens a terminal there; the same button hides and shows it.
  const toggle = await browser.$('button[aria-label="Toggle Panel"]');
  await toggle.click();
  await waitFor(async () => (await paneSessionIds(browser)).length === 1, "no terminal opened in the panel");
  const [id] = await paneSessionIds(browser);
  const pane = await browser.$(`.zv-terminal[data-session-id="${id}"]`);
  await waitFor(async () => (await paneRows(browser, id)).some(Boolean), "the shell drew no prompt");

  // Some six megabytes in bursts, then a last line: ten times the history the back end keeps. A flood
  // nobody watches is read at the held rate once it has lasted a second, so on a busy machine the
  // rest comes at that rate (six megabytes in under twenty seconds).
  await typeInto(
    browser,
    id,
    "for i in $(seq 1 8); do yes 'flood line of the hidden pane' | head -n 25000; sleep 0.05; done; echo zv-end-$((40+2))\r",
  );
  await waitFor(async () => (await screenOf(id)).includes("flood line"), "the flood did not start");

  await toggle.click();
  // A hidden pane lets go of its screen altogether.
  await waitFor(() => browser.execute((el) => !(el.shadowRoot ?? el).querySelector(".xterm"), pane), "the hidden pane kept its screen");

  await waitFor(async () => (await screenOf(id)).includes("zv-end-42"), "the back end never saw the end of the flood", 60000);
  assert.equal(await pane.getAttribute("data-renderer"), "none");

  await toggle.click();
  await waitFor(
    async () => (await paneRows(browser, id)).includes("zv-end-42"),
    "the pane shown again does not show the final line",
    10000,
  ).catch(async (error) => {
    const rows = (await paneRows(browser, id)).filter(Boolean);
    const state = await browser.execute((el) => JSON.stringify({ ...el.dataset, height: el.clientHeight }), pane);
    throw new Error(`${error.message}: ${state}; the last rows: ${JSON.stringify(rows.slice(-3))}`);
  });
  const rows = (await paneRows(browser, id)).filter(Boolean);
  const end = rows.indexOf("zv-end-42");
  assert.equal(rows[end - 1], "flood line of the hidden pane", `the rows before the end: ${JSON.stringify(rows.slice(-4))}`);
  await closeAllTerminals(browser);
});

test("a shell opened after the bottom panel was emptied starts and runs", async () => {
  // The last test closed the panel's only terminal; a new one may land in the emptied panel.
  await openTerminals(browser, 1);
  const [id] = await paneSessionIds(browser);
  await typeInto(browser, id, "echo zv-fresh-$((2+3))\r");
  await waitFor(async () => (await screenOf(id)).includes("zv-fresh-5"), "the new shell does not run");
  await closeAllTerminals(browser);
});

test("panes nobody works in show the back end's screen, live, and a click brings their emulator back", async () => {
  // A fresh layout: the panes open side by side in the editor area, not as tabs of the bottom panel.
  await restartPageWith("off");
  await openTerminals(browser, 4);
  const ids = await paneSessionIds(browser);
  const renderer = (id) => browser.execute((id) => document.querySelector(`.zv-terminal[data-session-id="${id}"]`)?.dataset.renderer, id);
  // Only the panes worked in lately keep an emulator: of four, at least two show the light screen.
  let lightOnes = [];
  await waitFor(async () => {
    lightOnes = [];
    for (const id of ids) if ((await renderer(id)) === "light") lightOnes.push(id);
    return lightOnes.length >= 2;
  }, "fewer than two of four panes show the light screen");
  const first = lightOnes[0];
  assert.ok(!(await browser.execute((id) => document.querySelector(`.zv-terminal[data-session-id="${id}"]`).shadowRoot.querySelector(".xterm"), first)), "a light pane holds an emulator");
  // Output goes on showing while the pane is light, colours and all, and a flood shows its end.
  await typeInto(browser, first, "printf '\\033[31mzv-light-%s\\033[0m\\n' $((6*7))\r");
  await waitFor(async () => (await paneRows(browser, first)).includes("zv-light-42"), "the light pane does not show new output");
  const color = await browser.execute((id) => {
    const span = [...document.querySelector(`.zv-terminal[data-session-id="${id}"]`).shadowRoot.querySelectorAll(".zv-light-rows span")].find((s) => s.textContent === "zv-light-42");
    return span ? getComputedStyle(span).color : null;
  }, first);
  assert.ok(color && /^rgb\((\d+)/.exec(color)[1] > 120, `the red text is drawn ${color}`);
  await typeInto(browser, first, "yes 'flood line of a light pane' | head -n 200000; echo zv-light-end-$((40+2))\r");
  await waitFor(async () => (await paneRows(browser, first)).includes("zv-light-end-42"), "the light pane does not show the end of a flood", 30000);
  assert.equal(await renderer(first), "light", "a flood brought the emulator back");

  // A click in the pane: its emulator is back, rebuilt from the replay.
  focusWindow();
  await clickLightScreen(browser, first);
  await waitFor(async () => ["dom", "webgl"].includes(await renderer(first)), "a click did not bring the emulator back");
  await waitFor(async () => (await paneRows(browser, first)).includes("zv-light-end-42"), "the emulator lost the screen");
  await waitFor(
    () => browser.execute((id) => document.activeElement?.closest(".zv-terminal")?.dataset.sessionId === String(id), first),
    "the woken pane did not take the keyboard",
  );
  await typeInto(browser, first, "echo zv-woken-$((2+3))\r");
  await waitFor(async () => (await paneRows(browser, first)).includes("zv-woken-5"), "the woken emulator does not show new output");
  await closeAllTerminals(browser);
});

test("twenty terminal panes hold a few WebGL contexts and give them all back when closed", async () => {
  await restartPageWith("auto");
  const left = await browser.execute(() => [...document.querySelectorAll(".zv-terminal")].map((t) => `${t.dataset.sessionId}:${t.dataset.state}`));
  assert.deepEqual(left, [], "terminal panes left from before");
  await watchWebglContexts(browser);
  await openTerminals(browser, 20);
  // Only the panes worked in lately keep an emulator; the rest show the back end's screen (waited for:
  // each pane takes its renderer once it has settled).
  let renderers = [];
  await waitFor(async () => {
    renderers = await browser.execute(() => [...document.querySelectorAll(".zv-terminal")].map((t) => t.dataset.renderer));
    return renderers.length === 20 && renderers.filter((r) => r === "light").length >= 17;
  }, () => `the panes' renderers: ${JSON.stringify(renderers)}`).catch(() => {});
  assert.equal(renderers.length, 20);
  const webgl = renderers.filter((r) => r === "webgl").length;
  const light = renderers.filter((r) => r === "light").length;
  assert.ok(light >= 17, `panes showing the light screen: ${light} of ${JSON.stringify(renderers)}`);
  const open = await webglContexts(browser);
  if (open.created === 0) {
    // This machine's web view has no WebGL at all: every emulator falls back to the DOM renderer.
    assert.deepEqual(new Set(renderers.filter((r) => r !== "light")), new Set(["dom"]));
  } else {
    assert.ok(webgl >= 1 && webgl <= 3, `panes drawing with WebGL: ${webgl}`);
    assert.ok(open.live <= 3, `live WebGL contexts with twenty panes: ${open.live}`);
  }

  await closeAllTerminals(browser);
  await waitFor(() => browser.execute(() => [...document.querySelectorAll(".zv-terminal")].every((t) => !(t.shadowRoot ?? t).querySelector(".xterm"))), "terminal screens remain after closing");
  const closed = await webglContexts(browser);
  assert.equal(closed.live, 0, `WebGL contexts still live after closing every pane (of ${closed.created} made)`);
});

test("each new terminal goes where tidying puts it, without the grid being built again", async () => {
  const left = await browser.execute(() => document.querySelectorAll(".zv-terminal").length);
  assert.equal(left, 0, "terminal panes left from before");
  // A terminal stays mounted in an overlay above its group: its group is the one under its centre.
  await browser.execute(() => {
    window.__zvGroupOf = (id) => {
      const t = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
      if (!t) return undefined;
      const r = t.getBoundingClientRect();
      const [x, y] = [r.x + r.width / 2, r.y + r.height / 2];
      return [...document.querySelectorAll(".dv-grid-view .dv-groupview")].find((g) => {
        const b = g.getBoundingClientRect();
        return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
      });
    };
  });
  // Each pane's cell (its group's box), by its terminal.
  const cells = () =>
    browser.execute(() =>
      Object.fromEntries(
        [...document.querySelectorAll(".zv-terminal[data-session-id]")].map((t) => {
          const r = window.__zvGroupOf(t.dataset.sessionId)?.getBoundingClientRect();
          return [t.dataset.sessionId, r ? [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)] : null];
        }),
      ),
    );
  const inGroup = (id, selector) => browser.execute((id, selector) => !!window.__zvGroupOf(id)?.matches(selector), id, selector);
  let first = null;
  for (let n = 1; n <= 7; n++) {
    await openTerminals(browser, 1);
    // The new pane has its place once every pane lies in a group and the newest group is the active one.
    await waitFor(async () => {
      const placed = await paneSessionIds(browser);
      return placed.length === n && Object.values(await cells()).every(Boolean) && (await inGroup(placed[placed.length - 1], ".dv-active-group"));
    }, `pane ${n} found no place`).catch(() => {});
    const ids = await paneSessionIds(browser);
    if (n === 1) {
      first = ids[0];
      // A grid built again makes its groups anew: this one must stay.
      await browser.execute((id) => {
        window.__zvGroupOf(id).dataset.zvMarked = "1";
      }, first);
    }
    const boxes = Object.values(await cells());
    assert.ok(boxes.every(Boolean), `a pane outside every group with ${n} panes`);
    const rows = new Map();
    for (const [x, y, w, h] of boxes) rows.set(y, [...(rows.get(y) ?? []), { x, w, h }]);
    const shape = JSON.stringify([...rows]);
    const lefts = [...rows.values()].map((row) => Math.min(...row.map((c) => c.x)));
    assert.ok(lefts.every((x) => x === lefts[0]), `rows that do not start at the left edge with ${n} panes: ${shape}`);
    for (const row of rows.values()) {
      assert.ok(Math.max(...row.map((c) => c.w)) - Math.min(...row.map((c) => c.w)) <= 2, `uneven widths with ${n} panes: ${shape}`);
    }
    const heights = [...rows.values()].flatMap((row) => row.map((c) => c.h));
    assert.ok(Math.max(...heights) - Math.min(...heights) <= 3, `rows of uneven height with ${n} panes: ${shape}`);
    assert.ok(await inGroup(first, '[data-zv-marked="1"]'), `the grid was built again for pane ${n}`);
    assert.ok(await inGroup(ids[ids.length - 1], ".dv-active-group"), `the newest pane (${n}) is not the active one`);
  }
  // Tidying now changes nothing: every pane already was where it puts it.
  const before = await cells();
  await withTimeout((await browser.$('button[aria-label="Customize Layout"]')).click(), 10000, "opening the layout menu");
  await withTimeout((await browser.$("button*=Tidy Layout")).click(), 10000, "tidying");
  await sleep(500);
  assert.deepEqual(await cells(), before);
  await closeAllTerminals(browser);
});
