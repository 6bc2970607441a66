// How much of each agent pane is its agent's screen: 12 and 20 fake agents tidied into a grid in the
// real window, at 1920x1080 and 1366x768, each agent terminal's rows x columns (the pty's size, what
// the agent draws into) beside what the pane would hold with no chrome at all: its share of the
// canvas over the terminal's cell (the canvas height over the grid's rows, and its width over the
// grid's columns). The ratio of rows is the share of the pane that is the agent's screen (aim: at
// least 0.75 at 12 agents, 1920x1080). Rounds are interleaved (the window sizes alternate); min,
// median and max are printed with the load average.
// Run: bash bench/ui/run [path-to-zoltmirva] agent_grid   (needs Xvfb and WebKitWebDriver, like the e2e tests)
import { cpSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "../../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.ZOLT_BENCH_ROUNDS ?? 3);
const SIZES = [
  [1920, 1080],
  [1366, 768],
];
const COUNTS = [12, 20];
const load = () => loadavg().map((v) => v.toFixed(2)).join(" ");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fixtures = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "fixtures", "agents");
const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-grid-")));
const project = join(root, "project");
mkdirSync(project);
writeFileSync(join(project, "notes.txt"), "notes\n");
cpSync(join(fixtures, "home-signed-in"), join(root, "home"), { recursive: true });
process.env.HOME = join(root, "home");
process.env.PATH = `${join(fixtures, "e2e-bin")}:${process.env.PATH}`;

async function until(fn, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(100);
  }
}

// Starts the program with agents in their terminals (the setting is read at start).
async function start() {
  const dataDir = join(root, "data");
  const first = await startProgram({ dataDir });
  await waitForPage(first.browser);
  await pageInvoke(first.browser, "settings_set_user", { key: "agents.claudeView", value: "terminal" });
  await first.stop();
  const program = await startProgram({ dataDir });
  await waitForPage(program.browser);
  await pageInvoke(program.browser, "plugin:event|emit", { event: "app-open-path", payload: project });
  await until(() => program.browser.execute(() => document.querySelector(".command-center")?.textContent === "project"), "the folder did not open");
  return program;
}

const agentPanes = (browser) => browser.execute(() => document.querySelectorAll('.zv-session[data-kind="agent"] .zv-terminal[data-session-id]').length);

async function launchUpTo(browser, count) {
  while ((await agentPanes(browser)) < count) {
    const before = await agentPanes(browser);
    await until(() => browser.execute(() => window.__zoltAutomation.runCommand("zolt.agent.launch.claude")), "no launch command");
    await until(async () => (await agentPanes(browser)) > before, "the agent did not open");
  }
  await browser.execute(() => window.__zoltAutomation.runCommand("zolt.layout.tidy"));
}

// The grid as laid out: per agent terminal the pty's rows and columns, and what the pane's share of
// the canvas holds in cells with no chrome.
async function measure(browser) {
  const layout = await browser.execute(() => {
    const canvas = document.querySelector(".canvas").getBoundingClientRect();
    const bodies = [...document.querySelectorAll(".pane-body[data-pane-id]")].filter((b) => b.querySelector('.zv-session[data-kind="agent"]'));
    const tops = new Set(bodies.map((b) => Math.round(b.getBoundingClientRect().top / 4)));
    const rows = tops.size;
    const perRow = Math.max(...[...tops].map((t) => bodies.filter((b) => Math.round(b.getBoundingClientRect().top / 4) === t).length));
    // The cell of the panes' screens: the light screen's row height and width, or the emulator's.
    let cell = null;
    for (const t of document.querySelectorAll(".zv-terminal")) {
      const rowEl = t.shadowRoot?.querySelector(".zv-light-rows > div, .xterm-rows > div");
      const screen = t.shadowRoot?.querySelector(".xterm-screen, .zv-light");
      if (!rowEl) continue;
      const light = t.shadowRoot.querySelector(".zv-light");
      const h = rowEl.getBoundingClientRect().height;
      let w = null;
      if (light) {
        const probe = document.createElement("span");
        probe.textContent = "W".repeat(32);
        probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre";
        light.append(probe);
        w = probe.getBoundingClientRect().width / 32;
        probe.remove();
      } else if (screen) {
        const cols = Number(t.dataset.cols ?? 0);
        w = cols ? screen.getBoundingClientRect().width / cols : null;
      }
      if (h > 0 && w) {
        cell = { width: w, height: h };
        break;
      }
    }
    return { canvas: { width: canvas.width, height: canvas.height }, rows, perRow, ids: bodies.map((b) => Number(b.querySelector(".zv-terminal")?.dataset.sessionId ?? 0)), cell };
  });
  const list = (await pageInvoke(browser, "terminal_list", {})).value ?? [];
  const sizes = layout.ids.map((id) => list.find((t) => Number(t.id) === id)).filter(Boolean).map((t) => ({ rows: t.rows, cols: t.cols }));
  const bare = layout.cell
    ? { rows: Math.floor(layout.canvas.height / layout.rows / layout.cell.height), cols: Math.floor(layout.canvas.width / layout.perRow / layout.cell.width) }
    : null;
  return { sizes, bare, grid: `${layout.perRow} x ${layout.rows}`, cell: layout.cell };
}

async function sizeWindow(browser, width, height) {
  await withTimeout(browser.setWindowSize(width, height), 10000, "sizing the window");
  await until(() => browser.execute((w) => Math.abs(window.innerWidth - w) <= 80, width), "the window did not take its size");
  // The grid refits once the size settles, and the terminals take their new sizes.
  let last = "";
  let same = 0;
  await until(async () => {
    const now = JSON.stringify(await measure(browser));
    same = now === last ? same + 1 : 0;
    last = now;
    return same >= 5;
  }, "the grid did not settle", 60000);
}

const stat = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
};
const fmt = (s, digits = 0) => `${s.min.toFixed(digits)}/${s.median.toFixed(digits)}/${s.max.toFixed(digits)}`;

const program = await start();
const { browser } = program;
const results = new Map();
try {
  console.log(`agent grid: ${ROUNDS} rounds, load average at start ${load()}`);
  for (const count of COUNTS) {
    await sizeWindow(browser, 1920, 1080);
    await launchUpTo(browser, count);
    for (let round = 0; round < ROUNDS; round++) {
      const order = round % 2 === 0 ? SIZES : [...SIZES].reverse();
      for (const [width, height] of order) {
        await sizeWindow(browser, width, height);
        const m = await measure(browser);
        const key = `${count} agents at ${width}x${height}`;
        const entry = results.get(key) ?? { rows: [], cols: [], bareRows: [], bareCols: [], ratio: [], grid: m.grid, cell: m.cell };
        const rows = Math.min(...m.sizes.map((s) => s.rows));
        const cols = Math.min(...m.sizes.map((s) => s.cols));
        entry.rows.push(rows);
        entry.cols.push(cols);
        if (m.bare) {
          entry.bareRows.push(m.bare.rows);
          entry.bareCols.push(m.bare.cols);
          entry.ratio.push(rows / m.bare.rows);
        }
        results.set(key, entry);
      }
    }
  }
  for (const [key, e] of results) {
    const aim = key.startsWith("12 agents at 1920") ? " (aim >= 0.75)" : "";
    console.log(
      `${key} (grid ${e.grid}, cell ${e.cell ? `${e.cell.width.toFixed(2)}x${e.cell.height.toFixed(1)}` : "?"} px): each agent terminal at least ${fmt(stat(e.rows))} rows x ${fmt(stat(e.cols))} columns (min/median/max of rounds); with no chrome ${fmt(stat(e.bareRows))} x ${fmt(stat(e.bareCols))}; rows ratio ${fmt(stat(e.ratio), 2)}${aim}`,
    );
  }
  console.log(`load average at end ${load()}`);
} finally {
  await program.stop();
  rmSync(root, { recursive: true, force: true });
}
