// e2e-screen: 1920x1080
// e2e-file-timeout-ms: 300000
// Twelve agents in one window at 1920x1080: every terminal pane draws what its agent printed (read
// from the page's rows and from the pixels of a screenshot), after a maximise and restore, while
// clicks move the few WebGL contexts from pane to pane, at 1366x768 and at 125 % zoom, and after background mode; after a restart, when the agents have ended with the program, every agent pane
// says how to start its agent again; a flood's end shows in a pane nobody works in; the bottom
// panel keeps its tabs on top and its last row in sight; a new terminal takes the keyboard.
// e2e-cost-s: 54
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { spawn } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { paneRows, paneSessionIds, runningPaneCount, savedSessionIds, typeInto, watchWebglContexts, webglContexts } from "./terminals.mjs";
import { openFolder, panesFollowCanvas, waitUntil } from "./views.mjs";
import { focusWindow, press } from "./keys.mjs";

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "agents");
const AGENTS = 12;

let scratch;
let dataDir;
let program;
let browser;

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

async function start() {
  program = await startProgram({ dataDir });
  browser = program.browser;
  await waitForPage(browser);
  await withTimeout(browser.setWindowSize(1920, 1080), 10000, "sizing the window");
  await waitFor(() => browser.execute(() => window.innerWidth >= 1900 && window.innerHeight >= 1000), "the window did not take 1920x1080");
}

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-canvas-")));
  dataDir = join(scratch, "data");
  const project = join(scratch, "project");
  cpSync(join(fixtures, "home-signed-in"), join(scratch, "home"), { recursive: true });
  writeFileSync(join(scratch, "notes.txt"), "notes\n");
  cpSync(join(scratch, "notes.txt"), join(project, "notes.txt"), { recursive: true });
  process.env.HOME = join(scratch, "home");
  process.env.PATH = `${join(fixtures, "e2e-bin")}:/usr/local/bin:/usr/bin:/bin`;
  // Composited as on a machine with a GPU, so the screens worked in draw with WebGL and hand its few
  // contexts over to each other and to the DOM renderers, as they do for users.
  process.env.ZOLT_GPU_COMPOSITING = "1";
  // First start: agents open in their terminals, read at the page's next start.
  program = await startProgram({ dataDir });
  await waitForPage(program.browser);
  for (const [key, value] of [
    ["agents.claudeView", "terminal"],
    ["terminal.shell", "/bin/sh"],
    ["workbench.theme", "zolt-light"],
  ]) {
    const set = await pageInvoke(program.browser, "settings_set_user", { key, value });
    assert.ok(set.ok, JSON.stringify(set.value));
  }
  await program.stop();
  await start();
  await openFolder(browser, project);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The pixels of a PNG screenshot, as {width, height, at(x, y) -> [r, g, b]}.
function decodePng(base64) {
  const bytes = Buffer.from(base64, "base64");
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 4;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString("latin1", offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") data.push(body);
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  return { width, height, at: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)] };
}

// Each pane of `ids` shows "you said: mark-<id>" on a row inside the pane, not covered, and the
// screenshot has ink on that row (something is painted there, not just held in the page). A pane
// drawing with DOM rows (the emulator's or the light screen's) is read from them; a WebGL pane has
// only its canvas, so its row is found in its emulator's rows and placed by the screen's cell height,
// and the pixels alone say whether it is drawn.
async function everyPaneDraws(ids, mark, what) {
  let last = {};
  await waitFor(
    async () => {
      last = await browser.execute(
        (ids, mark) => {
          const out = {};
          for (const id of ids) {
            const pane = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
            if (!pane) {
              out[id] = { missing: true };
              continue;
            }
            const want = `you said: ${mark}-${id}`;
            const box = pane.getBoundingClientRect();
            let r = null;
            if (pane.dataset.renderer === "webgl") {
              const screen = pane.shadowRoot?.querySelector(".xterm-screen")?.getBoundingClientRect();
              const rows = window.__zoltAutomation.screenRows(id) ?? [];
              const at = rows.findLastIndex((l) => l.includes(want));
              const cell = screen && rows.length > 0 ? screen.height / rows.length : 0;
              if (at >= 0 && cell >= 8 && cell <= 40) r = { top: screen.top + at * cell, bottom: screen.top + (at + 1) * cell, height: cell };
            } else {
              const rows = [...(pane.shadowRoot?.querySelectorAll(".xterm-rows > div, .zv-light-rows > div") ?? [])];
              r = rows.find((row) => row.textContent.replace(/\u00a0/g, " ").includes(want))?.getBoundingClientRect() ?? null;
            }
            const hit = r ? document.elementFromPoint(box.left + 6, r.top + r.height / 2) : null;
            // The screen's last row (the prompt's, as often as not) lies inside the pane: a screen
            // fitted with a stale cell size or box height has rows below the pane's edge.
            const lastRow =
              pane.dataset.renderer === "webgl"
                ? pane.shadowRoot?.querySelector(".xterm-screen")
                : [...(pane.shadowRoot?.querySelectorAll(".xterm-rows > div, .zv-light-rows > div") ?? [])].at(-1);
            const lastBottom = lastRow ? Math.round(lastRow.getBoundingClientRect().bottom) : null;
            out[id] = {
              renderer: pane.dataset.renderer,
              pane: [Math.round(box.top), Math.round(box.bottom)],
              row: r ? { x: Math.round(box.left), y: Math.round(r.top), width: Math.round(Math.min(box.width, 200)), height: Math.round(r.height) } : null,
              lastBottom,
              inside: !!r && r.height > 0 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1,
              lastInside: lastBottom !== null && lastBottom <= box.bottom + 1,
              shown: !!hit && (hit === pane || pane.contains(hit)) && pane.checkVisibility({ visibilityProperty: true, opacityProperty: true }),
            };
          }
          return out;
        },
        ids,
        mark,
      );
      return ids.every((id) => last[id]?.row && last[id].inside && last[id].lastInside && last[id].shown);
    },
    () => `${what}: ${JSON.stringify(last)}`,
    20000,
  );
  // The text is in the page where the pane is; now the pixels: each row has text drawn on it. A screen
  // that has just changed renderer may need a frame or two to paint, so the screenshot is taken again
  // until every row has ink or the time is up.
  let blank = [];
  await waitFor(
    async () => {
      const shot = decodePng(await browser.takeScreenshot());
      const scale = shot.width / (await browser.execute(() => window.innerWidth));
      blank = [];
      for (const id of ids) {
        const { x, y, width, height } = last[id].row;
        const background = shot.at(Math.round((x + 2) * scale), Math.round((y + height - 1) * scale));
        let ink = 0;
        for (let py = Math.round(y * scale); py < Math.round((y + height) * scale); py++) {
          for (let px = Math.round(x * scale); px < Math.round((x + width) * scale); px++) {
            const c = shot.at(px, py);
            if (Math.abs(c[0] - background[0]) + Math.abs(c[1] - background[1]) + Math.abs(c[2] - background[2]) > 90) ink++;
          }
        }
        if (ink < 20) blank.push(`${id} (${last[id].renderer})`);
      }
      return blank.length === 0;
    },
    () => `${what}: panes whose last row is not painted: ${blank.join(", ")}`,
    10000,
  );
}

async function agentPaneIds() {
  return browser.execute(() =>
    [...document.querySelectorAll('.zv-session[data-kind="agent"] .zv-terminal[data-session-id]')].map((t) => Number(t.dataset.sessionId)),
  );
}

// Shells among the panes print the mark the way the fake agent answers a line.
const shells = new Set();

async function markEveryPane(ids, mark) {
  for (const id of ids) await typeInto(browser, id, shells.has(id) ? `echo 'you said: ${mark}-${id}'\r` : `${mark}-${id}\r`);
}

let agents = [];

test("twelve agents in a grid each draw their last line, also after a maximise and restore", async () => {
  for (let i = 0; i < AGENTS; i++) {
    const before = await runningPaneCount(browser);
    // The launch commands exist once the agent programs are found, which may end after the page is ready.
    await waitUntil(
      browser,
      () => browser.execute(() => window.__zoltAutomation.runCommand("zolt.agent.launch.claude")),
      "the launch command for the fake Claude Code is never offered",
    );
    await waitFor(async () => (await runningPaneCount(browser)) > before, `agent ${i + 1} did not start`, 20000);
  }
  agents = await agentPaneIds();
  assert.equal(agents.length, AGENTS);
  await waitFor(async () => {
    for (const id of agents) if (!(await pageInvoke(browser, "terminal_screen", { id })).value?.some((l) => l.startsWith("> "))) return false;
    return true;
  }, "the agents did not all show their prompt");
  await markEveryPane(agents, "first");
  await everyPaneDraws(agents, "first", "with twelve agents");

  // Maximise one pane and restore the grid: every pane draws again.
  await browser.execute(() => window.__zoltAutomation.runCommand("zolt.pane.maximize"));
  await waitFor(() => browser.execute(() => !!document.querySelector(".dv-dockview .dv-groupview.dv-active-group") && window.__zoltAutomation.ran.includes("zolt.pane.maximize")), "no maximise");
  await browser.execute(() => window.__zoltAutomation.runCommand("zolt.pane.maximize"));
  await markEveryPane(agents, "restored");
  await everyPaneDraws(agents, "restored", "after a maximise and restore");
});

// A click in a pane the way a user's lands: on what the pane's shadow tree shows (the driver's own
// click cannot aim inside it).
async function clickPane(id) {
  focusWindow();
  await browser.execute((id) => {
    const root = document.querySelector(`.zv-terminal[data-session-id="${id}"]`).shadowRoot;
    const target = root.querySelector(".zv-light") ?? root.querySelector(".xterm-screen");
    for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) {
      const init = { bubbles: true, composed: true, button: 0 };
      target.dispatchEvent(type.startsWith("pointer") ? new PointerEvent(type, init) : new MouseEvent(type, init));
    }
  }, id);
}

test("clicking through the panes moves the WebGL contexts between them, and every pane still draws", async () => {
  await watchWebglContexts(browser);
  const renderer = (id) => browser.execute((id) => document.querySelector(`.zv-terminal[data-session-id="${id}"]`)?.dataset.renderer, id);
  // Far apart in the grid and in an order that makes each click take a slot from another screen.
  const order = [0, 11, 5, 2, 8, 3].map((i) => agents[i]);
  let webgl = null;
  for (const id of order) {
    await clickPane(id);
    await waitFor(
      () => browser.execute((id) => document.activeElement?.closest?.(".zv-terminal")?.dataset.sessionId === String(id), id),
      `pane ${id} did not take the keyboard from a click`,
    );
    // The screen the user works in draws with WebGL where the page has it.
    if (webgl === null) {
      await waitFor(async () => ["webgl", "dom"].includes(await renderer(id)), `pane ${id} has no emulator after a click`);
      if ((await renderer(id)) === "dom") await waitFor(async () => (await renderer(id)) === "webgl" || (await webglContexts(browser)).created === 0, "no WebGL", 3000).catch(() => {});
      webgl = (await renderer(id)) === "webgl";
      if (!webgl) console.log("this machine's web view draws no WebGL: the panes are checked with the DOM renderer only");
    }
    if (webgl) await waitFor(async () => (await renderer(id)) === "webgl", async () => `the clicked pane ${id} draws with ${await renderer(id)}`);
    await everyPaneDraws(agents, "restored", `after a click in pane ${id}`);
  }
  const contexts = await webglContexts(browser);
  const drawing = await browser.execute(() => [...document.querySelectorAll(".zv-terminal")].filter((t) => t.dataset.renderer === "webgl").length);
  if (webgl) {
    // Each clicked pane (but perhaps one that held a slot already) made a context, at most three live.
    assert.ok(contexts.created >= order.length - 1, `WebGL contexts made while clicking through ${order.length} panes: ${contexts.created}`);
    assert.ok(contexts.live <= 3 && drawing <= 3, `live WebGL contexts ${contexts.live}, panes drawing with WebGL ${drawing}`);
  }
});

// The window and zoom as the zoom commands set them (the level is in steps of 1.2), then the grid's
// panes once they lie where the new size puts them.
async function sizeWindow(width, height, zoom) {
  assert.ok((await pageInvoke(browser, "window_set_zoom", { level: Math.log(zoom) / Math.log(1.2) })).ok);
  await withTimeout(browser.setWindowSize(width, height), 10000, "sizing the window");
  await waitFor(
    async () => {
      const inner = await browser.execute(() => [window.innerWidth, window.innerHeight]);
      return Math.abs(inner[0] * zoom - width) <= 80 && Math.abs(inner[1] * zoom - height) <= 120 && (await panesFollowCanvas(browser));
    },
    async () =>
      `the window did not become ${width}x${height} at ${zoom * 100} %: ${JSON.stringify(
        await browser.execute(() => {
          const box = (el) => (({ left, right, top, bottom }) => [left, right, top, bottom].map(Math.round))(el.getBoundingClientRect());
          return {
            inner: [window.innerWidth, window.innerHeight],
            canvas: box(document.querySelector(".canvas")),
            groups: [...document.querySelectorAll(".dv-groupview:not(.dv-groupview-floating)")].filter((g) => g.clientHeight > 0).map(box),
            panes: [...document.querySelectorAll(".pane-body[data-pane-id]")].map(box),
          };
        }),
      )}`,
  );
}

test("the twelve agents each draw their last line at 1366x768 and at 125 % zoom", async () => {
  // Short marks: at 125 % a pane of twelve may be 21 columns wide, and a mark's line must fit one row.
  for (const [width, height, zoom, mark] of [
    [1366, 768, 1, "sa"],
    [1366, 768, 1.25, "sb"],
    [1920, 1080, 1.25, "sc"],
  ]) {
    await sizeWindow(width, height, zoom);
    await markEveryPane(agents, mark);
    await everyPaneDraws(agents, mark, `at ${width}x${height} and ${zoom * 100} %`);
  }
  await sizeWindow(1920, 1080, 1);
});

test("a flood's end shows in a pane nobody works in", async () => {
  const before = await paneSessionIds(browser);
  assert.ok(await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.createTerminalEditor")));
  let shell = null;
  await waitFor(async () => {
    shell = (await paneSessionIds(browser)).find((id) => !before.includes(id)) ?? null;
    // Read from the back end: the new pane has the keyboard and may draw with WebGL, which has no rows.
    return shell !== null && ((await pageInvoke(browser, "terminal_screen", { id: shell })).value ?? []).some(Boolean);
  }, "the shell did not start");
  // The keyboard goes to an agent: the shell floods with nobody working in it.
  await waitFor(
    () =>
      browser.execute((id) => {
        const pane = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
        (pane.shadowRoot.querySelector(".xterm textarea") ?? pane.shadowRoot.querySelector(".zv-light"))?.focus();
        return document.activeElement === pane;
      }, agents[0]),
    "an agent pane did not take the keyboard",
  );
  // Some 1.7 MB, three times the history the back end keeps: a flood nobody watches live is read at the
  // held rate once it has lasted a second, and on two busy processors 8 MB took longer than the wait.
  await typeInto(browser, shell, "yes 'flood line of a quiet pane' | head -n 60000; echo zv-flood-end-$((40+2))\r");
  await waitFor(
    async () => (await pageInvoke(browser, "terminal_screen", { id: shell })).value?.includes("zv-flood-end-42"),
    "the back end never saw the end of the flood",
    60000,
  );
  const backEnd = Date.now();
  // Two seconds is the aim; a loaded machine gets more room, and the time is logged.
  await waitFor(
    async () => (await paneRows(browser, shell)).includes("zv-flood-end-42"),
    async () =>
      `the quiet pane never showed the flood's end: ${JSON.stringify(
        await browser.execute((id) => {
          const pane = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
          return { pane: pane?.outerHTML.slice(0, 300), light: !!pane?.shadowRoot?.querySelector(".zv-light"), xterm: !!pane?.shadowRoot?.querySelector(".xterm") };
        }, shell),
      )} rows ${JSON.stringify((await paneRows(browser, shell)).slice(-3))}`,
    15000,
  );
  const renderer = await browser.execute((id) => document.querySelector(`.zv-terminal[data-session-id="${id}"]`)?.dataset.renderer, shell);
  console.log(`the flood's end showed ${Date.now() - backEnd} ms after the back end had it (${renderer})`);
  agents.push(shell);
  shells.add(shell);
});

test("after background mode every pane draws its text", async () => {
  assert.deepEqual(await pageInvoke(browser, "app_to_background", {}), { ok: true, value: null });
  await waitFor(() => browser.execute(() => document.visibilityState === "hidden"), "the window did not go to the background");
  await markEveryPane(agents, "hidden");
  const second = spawn(program.binary, [], { env: { ...process.env, ZOLT_DATA_DIR: dataDir, ZOLT_KEEP_PATH: "1" }, stdio: "ignore" });
  await withTimeout(new Promise((r) => second.on("exit", r)), 20000, "the second start");
  await waitFor(() => browser.execute(() => document.visibilityState === "visible"), "the window did not come back");
  // Shells and agents alike, in the light theme (its cells measure otherwise than the emulator's
  // first guess): every pane fits its rows to its own box once the window shows again.
  await everyPaneDraws(agents, "hidden", "after background mode");
});

test("a new terminal takes the keyboard, and the bottom panel keeps its tabs on top and its last row in sight after a restart", async () => {
  focusWindow();
  press("ctrl+shift+grave");
  let shell = null;
  await waitFor(async () => {
    const ids = await paneSessionIds(browser);
    shell = ids.find((id) => !agents.includes(id)) ?? null;
    return shell !== null;
  }, "no new terminal opened");
  await waitFor(
    () => browser.execute((id) => document.activeElement?.closest?.(".zv-terminal")?.dataset.sessionId === String(id), shell),
    () => browser.execute(() => `the keyboard is in ${document.activeElement?.outerHTML.slice(0, 120)}`),
  );
  // What is typed next reaches the new shell.
  press("e", "c", "h", "o", "space", "k", "e", "y", "s", "minus", "i", "n", "Return");
  await waitFor(async () => (await pageInvoke(browser, "terminal_screen", { id: shell })).value?.some((l) => l === "keys-in"), "the keys did not reach the new terminal");

  // A terminal in the bottom panel, then a restart on the same data folder.
  const beforePanel = await paneSessionIds(browser);
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.terminal.new"));
  await waitFor(() => browser.execute(() => !!document.querySelector(".dv-groupview.zolt-panel, [data-zolt-panel] .zv-terminal, .zolt-panel .zv-terminal")), "no terminal in the panel", 5000).catch(() => {});
  let panelShell = null;
  await waitFor(async () => (panelShell = (await paneSessionIds(browser)).find((id) => !beforePanel.includes(id)) ?? null) !== null, "the panel's terminal has no session");
  // The layout is saved a moment after it changes: the restart waits until the saved one names the
  // panel's terminal (a pause of its own was too short for a busy machine's timers).
  await waitFor(async () => {
    const saved = await pageInvoke(browser, "workspace_session_load", {});
    return saved.ok && typeof saved.value === "string" && savedSessionIds(saved.value).includes(panelShell);
  }, "the layout was not saved with the panel's terminal");
  await program.stop();
  // The panes' own rows are read after the restart: without a GPU every screen draws them with the DOM.
  delete process.env.ZOLT_GPU_COMPOSITING;
  await start();
  const panel = () =>
    browser.execute(() => {
      const group = [...document.querySelectorAll(".dv-groupview")].find((g) => g.closest(".dv-edge-group, [class*='edge']")) ?? null;
      if (!group) return null;
      const header = group.querySelector(".dv-tabs-and-actions-container");
      const content = group.querySelector(".dv-content-container");
      const term = group.querySelector(".zv-terminal") ?? [...document.querySelectorAll(".zv-terminal")].find((t) => {
        const a = t.getBoundingClientRect();
        const b = group.getBoundingClientRect();
        return a.top >= b.top - 1 && a.bottom <= b.bottom + 1 && a.height > 0;
      });
      return {
        headerTop: header?.getBoundingClientRect().top,
        contentTop: content?.getBoundingClientRect().top,
        groupBottom: group.getBoundingClientRect().bottom,
        termBottom: term?.getBoundingClientRect().bottom,
        windowBottom: window.innerHeight,
      };
    });
  let seen = null;
  await waitFor(async () => (seen = await panel()) && seen.termBottom !== undefined, () => `no panel terminal: ${JSON.stringify(seen)}`);
  assert.ok(seen.headerTop < seen.contentTop, `the panel's tabs are not on top: ${JSON.stringify(seen)}`);
  assert.ok(seen.termBottom <= seen.groupBottom + 1, `the panel's terminal reaches below the panel: ${JSON.stringify(seen)}`);
  // The agents ended with the program (nothing it started outlives it): every agent pane comes back and
  // says in its own rows how to start its agent again.
  const before = agents.filter((id) => !shells.has(id)).sort((a, b) => a - b);
  let again = [];
  await waitFor(
    async () => (again = (await agentPaneIds()).sort((a, b) => a - b)).join() === before.join(),
    () => `the agent panes after the restart: ${again.join()}, before it: ${before.join()}`,
  );
  let silent = [];
  await waitFor(
    async () => {
      silent = [];
      for (const id of again) {
        // The hint wraps at the pane's width, at a space or inside a word: compared without spaces.
        const text = (await paneRows(browser, id)).join("").replace(/\s/g, "");
        if (!text.includes("PressEntertostarttheagentagainhere.")) silent.push(id);
      }
      return silent.length === 0;
    },
    () => `panes that do not offer to start their agent again after the restart: ${silent.join()}`,
  );
});
