// Opening a large C++ file to its first diagnostics through the real window, against its two parts
// measured on their own in the same run:
//  - the window: from the click on big.cpp in the explorer to the status bar counting its problems
//    (the error lies 6,000 lines down, below the first screen), and in the same open the page's first
//    frame of the file (its lines in the editor, then the next animation frame);
//  - clangd driven directly over its pipes (bench/lsp/direct_open.py): from didOpen of the same file
//    to its first publishDiagnostics.
// Each round opens the file twice in the window, each time in a fresh program: "running", with clangd
// already started by a small clean C++ file of the same folder opened first (as in the direct run),
// and "cold", where the click itself starts clangd (a text file opened first loads the code editor).
// The aim, for both: click to diagnostics <= 1.2 x (first frame + clangd's didOpen to diagnostics).
// That sum is not like work: the page draws its first frame while clangd parses, so the two overlap
// and the sum overstates the peer. Each figure is therefore also set against clangd alone (its didOpen
// to diagnostics, the same file), the like-for-like ratio.
// Rounds are interleaved (a fresh program, clangd and X server each round); the load average is printed.
// ZOLT_BENCH_ROUNDS sets the number of rounds (default 5). ZOLT_BENCH_BREAKDOWN=1 prints each round's
// stage times: the page's (window.__zoltLspTrace and the editor's marks) and the back end's
// (ZOLT_LSP_TRACE), in ms after the click.
// Run: bash bench/ui/run [path-to-zoltmirva] lsp_open
import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { applyBenchSettings, startProgram, withTimeout } from "../../tests/e2e/harness.mjs";
import { openFolder, treeRow, trustFolder, waitForPage, waitUntil } from "../../tests/e2e/views.mjs";
import { BIG_CPP_TEXT, SMALL_CPP_TEXT } from "./big_cpp_file.mjs";
import { backendStages } from "./backend_stages.mjs";
import { onFreshDisplay } from "./fresh_display.mjs";

const ROUNDS = Number(process.env.ZOLT_BENCH_ROUNDS ?? 5);
const AIM = 1.2;
const here = dirname(fileURLToPath(import.meta.url));
const breakdown = !!process.env.ZOLT_BENCH_BREAKDOWN;

function stats(values) {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
}
const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(0)} ms` : "n/a");
const line = (s) => `min ${ms(s.min)}, median ${ms(s.median)}, max ${ms(s.max)}`;
const load = () => loadavg().map((l) => l.toFixed(2)).join(" ");

function folderWithFiles(prefix) {
  const root = realpathSync(mkdtempSync(join(tmpdir(), prefix)));
  writeFileSync(join(root, "small.cpp"), SMALL_CPP_TEXT);
  writeFileSync(join(root, "big.cpp"), BIG_CPP_TEXT);
  writeFileSync(join(root, "warm.txt"), "the editor loads with this file\n");
  return root;
}

async function pageRound(serverRunning) {
  const root = folderWithFiles("zolt-bench-lsp-open-");
  const big = join(root, "big.cpp");
  // Outside the folder: a trace file inside it would be a change the program watches.
  const traceDir = mkdtempSync(join(tmpdir(), "zolt-bench-lsp-open-trace-"));
  const traceFile = join(traceDir, "lsp-trace.txt");
  if (breakdown) process.env.ZOLT_LSP_TRACE = traceFile;
  const program = await startProgram();
  const browser = program.browser;
  try {
    await waitForPage(browser);
    await applyBenchSettings(browser);
    await openFolder(browser, root);
    await trustFolder(browser);
    // The small file loads the code editor and starts clangd; the text file only loads the editor.
    await withTimeout((await treeRow(browser, join(root, serverRunning ? "small.cpp" : "warm.txt"))).click(), 10000, "opening the first file");
    if (serverRunning) {
      await waitUntil(
        browser,
        () => browser.execute(() => (document.querySelector('[data-status="language-server"]')?.textContent ?? "").includes("running")),
        "clangd did not start",
        60000,
      );
    } else {
      await waitUntil(browser, () => browser.execute(() => !!document.querySelector(".zv-monaco .view-lines")), "the editor did not load", 60000);
    }
    // A moment for the page (and clangd with the small file) to go quiet, as the direct client waits
    // for the small file's diagnostics.
    await new Promise((r) => setTimeout(r, 1000));
    const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "ZOLTMIRVA"], { encoding: "utf8" }).trim().split("\n");
    execFileSync("xdotool", ["windowfocus", "--sync", ids[ids.length - 1]]);
    await browser.execute((path, tracing) => {
      window.__openBench = { start: 0, frame: 0, marker: 0 };
      if (tracing) window.__zoltLspTrace = [];
      document.addEventListener("click", () => (window.__openBench.start ||= performance.now()), { capture: true });
      let drawn = false;
      new MutationObserver(() => {
        const b = window.__openBench;
        if (!b.start) return;
        const lines = document.querySelector(`.zv-editor-pane[data-path="${CSS.escape(path)}"] .view-lines .view-line`);
        if (!drawn && lines && lines.getClientRects().length > 0) {
          drawn = true;
          requestAnimationFrame(() => (b.frame = performance.now()));
        }
        const count = document.querySelector('[data-status="problems"]')?.textContent ?? "";
        if (!b.marker && count && !count.includes("0 errors, 0 warnings")) b.marker = performance.now();
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    }, big, breakdown);
    await withTimeout((await treeRow(browser, big)).click(), 10000, "opening big.cpp");
    await waitUntil(browser, () => browser.execute(() => window.__openBench.marker > 0 && window.__openBench.frame > 0), "no diagnostics", 180000);
    const b = await browser.execute(() => ({ ...window.__openBench, origin: performance.timeOrigin }));
    if (breakdown) {
      const entries = await browser.execute((start) => {
        const wall = (t) => performance.timeOrigin + t;
        const marks = performance
          .getEntriesByType("mark")
          .filter((m) => m.name.startsWith("zolt-") && m.startTime >= start)
          .map((m) => [`page ${m.name.replace(/:.*\//, " ")}`, wall(m.startTime)]);
        return [...marks, ...window.__zoltLspTrace.map(([stage, at]) => [`page ${stage}`, at])];
      }, b.start);
      const click = b.origin + b.start;
      const all = [...entries, ...backendStages(traceFile, click), ["first frame", b.origin + b.frame], ["status bar counts", b.origin + b.marker]];
      console.log(`  open big.cpp (${serverRunning ? "running" : "cold"}), ms after the click:`);
      for (const [stage, at] of all.sort((x, y) => x[1] - y[1])) console.log(`    ${(at - click).toFixed(1).padStart(8)} ms  ${stage}`);
    }
    return { frameMs: b.frame - b.start, diagnosticsMs: b.marker - b.start };
  } finally {
    await program.stop();
    rmSync(root, { recursive: true, force: true });
    rmSync(traceDir, { recursive: true, force: true });
  }
}

function directRound() {
  const root = folderWithFiles("zolt-bench-lsp-open-direct-");
  try {
    const out = execFileSync("python3", [join(here, "../lsp/direct_open.py"), join(root, "small.cpp"), join(root, "big.cpp")], {
      encoding: "utf8",
      timeout: 180000,
    });
    return JSON.parse(out);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const x = (v) => `${v.toFixed(2)}x`;
const direct = [];
const cases = {
  running: { frame: [], page: [], ratios: [], alone: [] },
  cold: { frame: [], page: [], ratios: [], alone: [] },
};
console.log(`open a ${BIG_CPP_TEXT.split("\n").length - 1}-line C++ file to its first diagnostics, ${ROUNDS} rounds, load at start ${load()}`);
for (let round = 0; round < ROUNDS; round++) {
  const d = directRound();
  direct.push(d.diagnosticsMs);
  let text = `round ${round + 1}: clangd directly: start ${ms(d.startMs)}, didOpen to diagnostics ${ms(d.diagnosticsMs)}`;
  for (const [name, c] of Object.entries(cases)) {
    const p = await onFreshDisplay(() => pageRound(name === "running"));
    c.frame.push(p.frameMs);
    c.page.push(p.diagnosticsMs);
    c.ratios.push(p.diagnosticsMs / (p.frameMs + d.diagnosticsMs));
    c.alone.push(p.diagnosticsMs / d.diagnosticsMs);
    text += `; ${name}: click to diagnostics ${ms(p.diagnosticsMs)}, first frame ${ms(p.frameMs)}, ratio ${x(c.ratios.at(-1))} (to clangd alone ${x(c.alone.at(-1))})`;
  }
  console.log(`${text}; load ${load()}`);
}
const dd = stats(direct);
console.log(`clangd directly, didOpen to diagnostics:  ${line(dd)}`);
for (const [name, c] of Object.entries(cases)) {
  const f = stats(c.frame);
  const p = stats(c.page);
  const r = stats(c.ratios);
  const a = stats(c.alone);
  console.log(`${name}: click to first diagnostics in the window: ${line(p)}`);
  console.log(`${name}: the page's first frame of the file:       ${line(f)}`);
  console.log(`${name}: ratio click-to-diagnostics / (first frame + clangd), per round: min ${x(r.min)}, median ${x(r.median)}, max ${x(r.max)}; of the medians ${x(p.median / (f.median + dd.median))} (aim <= ${AIM}x; not like work: the frame and clangd overlap)`);
  console.log(`${name}: ratio click-to-diagnostics / clangd alone (like for like), per round: min ${x(a.min)}, median ${x(a.median)}, max ${x(a.max)}; of the medians ${x(p.median / dd.median)}`);
}
console.log(`load average ${load()}`);
