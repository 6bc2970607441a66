// Language servers through the real window, against clangd driven directly by a minimal LSP client
// (bench/lsp/direct_client.py) over the same pipes:
//  - opening a 5,000-line C file to its first diagnostics (the code editor already loaded): from the
//    click on the file to the status
//    bar counting them (the marked lines lie below the first screen), beside the peer's time from starting clangd to its first
//    publishDiagnostics, as a ratio (aim <= 1.2x);
//  - a completion request's round trip through the page: from Ctrl+Space to the suggestions shown,
//    p95, beside clangd's own p95 answering the same request directly (aim < 50 ms more).
// Rounds are interleaved (a fresh program, a fresh clangd and a fresh X server each round); the load
// average is printed. ZOLT_BENCH_ROUNDS sets the number of rounds (default 3).
// Run: bash bench/ui/run [path-to-zoltmirva] lsp   (Xvfb, WebKitWebDriver and xdotool, like the e2e tests)
// With ZOLT_BENCH_BREAKDOWN=1 each round also prints where the time went: the page's stage times
// (window.__zoltLspTrace, the editor's performance marks), the back end's (ZOLT_LSP_TRACE) and the
// bridge's batches handed to the page and run there (ZOLT_BRIDGE_TRACE), as milliseconds after the click, and for the completions the median of each stage after Ctrl+Space;
// with ZOLT_BENCH_BREAKDOWN=each, every completion's own timeline as well.
import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { applyBenchSettings, pageInvoke, startProgram, withTimeout } from "../../tests/e2e/harness.mjs";
import { openFolder, treeRow, trustFolder, waitForPage, waitUntil } from "../../tests/e2e/views.mjs";
import { BIG_C_LINES, COMPLETE_CHAR, COMPLETE_LINE } from "./big_c_file.mjs";
import { backendStages } from "./backend_stages.mjs";
import { onFreshDisplay } from "./fresh_display.mjs";

const ROUNDS = Number(process.env.ZOLT_BENCH_ROUNDS ?? 3);
const COMPLETIONS = 20;
const here = dirname(fileURLToPath(import.meta.url));


function stats(values) {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { min: sorted[0], median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}
const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : "n/a");
const load = () => loadavg().map((l) => l.toFixed(2)).join(" ");
const press = (...keys) => execFileSync("xdotool", ["key", "--delay", "0", ...keys]);
// "each" prints every completion's own timeline too.
const breakdown = process.env.ZOLT_BENCH_BREAKDOWN || "";


function printTimeline(label, entries, zero) {
  console.log(`  ${label}`);
  for (const [stage, at] of entries.sort((a, b) => a[1] - b[1])) console.log(`    ${(at - zero).toFixed(1).padStart(8)} ms  ${stage}`);
}

async function pageRound() {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-lsp-")));
  const file = join(root, "big.c");
  writeFileSync(file, BIG_C_LINES.join("\n") + "\n");
  writeFileSync(join(root, "warm.txt"), "the editor loads with this file\n");
  // Outside the folder: a trace file inside it would be a change the program watches and answers.
  const traceDir = mkdtempSync(join(tmpdir(), "zolt-bench-lsp-trace-"));
  const traceFile = join(traceDir, "lsp-trace.txt");
  if (breakdown) process.env.ZOLT_LSP_TRACE = process.env.ZOLT_BRIDGE_TRACE = traceFile;
  const program = await startProgram();
  const browser = program.browser;
  try {
    await waitForPage(browser);
    await applyBenchSettings(browser);
    await openFolder(browser, root);
    await trustFolder(browser);
    // The code editor is loaded once with a plain text file, so the figure is the language server's
    // path and not the editor's first load.
    await withTimeout((await treeRow(browser, join(root, "warm.txt"))).click(), 10000, "opening warm.txt");
    await waitUntil(browser, () => browser.execute(() => !!document.querySelector(".zv-monaco .view-lines")), "the editor did not load", 60000);
    const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "ZOLTMIRVA"], { encoding: "utf8" }).trim().split("\n");
    execFileSync("xdotool", ["windowfocus", "--sync", ids[ids.length - 1]]);
    // The click starts the clock; the status bar's problem count leaving zero stops it.
    await browser.execute((tracing) => {
      window.__lspBench = { start: 0, marker: 0 };
      if (tracing) {
        window.__zoltLspTrace = [];
        // Stretches when the page's thread ran no task for over 20 ms: what messages waited behind.
        window.__zoltBusy = [];
        let last = performance.now();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          const now = performance.now();
          if (now - last > 20) window.__zoltBusy.push([last, now]);
          last = now;
          setTimeout(() => channel.port2.postMessage(0), 1);
        };
        channel.port2.postMessage(0);
      }
      document.addEventListener("click", () => (window.__lspBench.start ||= performance.now()), { capture: true });
      new MutationObserver(() => {
        const count = document.querySelector('[data-status="problems"]')?.textContent ?? "";
        if (!window.__lspBench.marker && count && !count.includes("0 errors, 0 warnings")) window.__lspBench.marker = performance.now();
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    }, breakdown);
    await withTimeout((await treeRow(browser, file)).click(), 10000, "opening big.c");
    await waitUntil(browser, () => browser.execute(() => window.__lspBench.marker > 0), "no diagnostics", 180000);
    const diagnosticsMs = await browser.execute(() => window.__lspBench.marker - window.__lspBench.start);
    if (breakdown) {
      const page = await browser.execute(() => {
        const wall = (t) => performance.timeOrigin + t;
        const marks = performance
          .getEntriesByType("mark")
          .filter((m) => m.name.startsWith("zolt-") && m.startTime >= window.__lspBench.start)
          .map((m) => [`page ${m.name.replace(/:.*\//, " ")}`, wall(m.startTime)]);
        const stages = window.__zoltLspTrace.map(([stage, at]) => [`page ${stage}`, at]);
        window.__zoltLspTrace = [];
        const busy = window.__zoltBusy
          .filter(([, end]) => end >= window.__lspBench.start)
          .map(([from, to]) => [`page busy until +${(to - from).toFixed(0)} ms`, wall(from)]);
        return { click: wall(window.__lspBench.start), shown: wall(window.__lspBench.marker), entries: [...marks, ...stages, ...busy] };
      });
      console.log(`  the click at ${page.click.toFixed(1)} ms of the wall clock`);
      printTimeline("open big.c, ms after the click:", [...page.entries, ...backendStages(traceFile, page.click), ["status bar counts", page.shown]], page.click);
    }
    const completionStages = [];

    // Completion: the cursor at the end of "  total += widg" (Go to Line, then End), Ctrl+Space, until
    // the suggestions list shows rows.
    press("ctrl+g");
    execFileSync("xdotool", ["type", "--delay", "0", String(COMPLETE_LINE + 1)]);
    press("Return");
    press("End");
    // A user reads before asking: an editor readies its suggestion list once input pauses, and the
    // figure is the round trip of a request, not that one-time start.
    await new Promise((r) => setTimeout(r, 1000));
    const completionMs = [];
    for (let i = 0; i < COMPLETIONS; i++) {
      await browser.execute(() => {
        window.__lspBench.shown = 0;
        // Shown: rows in the widget and the widget drawn (the editor lays it out in its next frame).
        // Not the widget's "visible" class, which the editor adds 100 ms later for its fade-in.
        const observer = new MutationObserver(() => {
          const widget = document.querySelector(".suggest-widget");
          const row = widget?.querySelector(".monaco-list-row");
          const drawn = row && getComputedStyle(widget).visibility !== "hidden" && row.getClientRects().length > 0;
          if (drawn && !window.__lspBench.shown) {
            window.__lspBench.shown = performance.now();
            observer.disconnect();
          }
        });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true });
        // Ctrl goes down first: the mark waits for the space itself (a listener "once" would be spent on Ctrl).
        const asked = (e) => {
          if (e.code !== "Space") return;
          window.__lspBench.asked = performance.now();
          document.removeEventListener("keydown", asked, { capture: true });
        };
        document.addEventListener("keydown", asked, { capture: true });
      });
      press("ctrl+space");
      await waitUntil(browser, () => browser.execute(() => window.__lspBench.shown > 0), "no suggestions", 60000);
      completionMs.push(await browser.execute(() => window.__lspBench.shown - window.__lspBench.asked));
      if (breakdown) {
        const page = await browser.execute(() => {
          const wall = (t) => performance.timeOrigin + t;
          const stages = window.__zoltLspTrace.map(([stage, at]) => [`page ${stage}`, at]);
          window.__zoltLspTrace = [];
          const busy = window.__zoltBusy
            .filter(([, end]) => end >= window.__lspBench.asked)
            .map(([from, to]) => [`page busy until +${(to - from).toFixed(0)} ms`, wall(from)]);
          return { asked: wall(window.__lspBench.asked), shown: wall(window.__lspBench.shown), entries: [...stages, ...busy] };
        });
        const back = backendStages(traceFile, page.asked).filter(([stage]) => /completion|"id"|arrived/.test(stage));
        const entries = [...page.entries, ...back, ["suggestions shown", page.shown]];
        if (breakdown === "each") printTimeline(`completion ${i + 1} (asked at ${page.asked.toFixed(0)} ms of the wall clock), ms after Ctrl+Space:`, entries, page.asked);
        completionStages.push(entries.map(([stage, at]) => [stage.replace(/\d+/g, "N"), at - page.asked]));
      }
      press("Escape");
      await new Promise((r) => setTimeout(r, 100));
    }
    if (breakdown && completionStages.length) {
      const byStage = new Map();
      for (const round of completionStages) {
        // The first time each stage came in that round.
        const first = new Map();
        for (const [stage, at] of round) if (!first.has(stage)) first.set(stage, at);
        for (const [stage, at] of first) byStage.set(stage, [...(byStage.get(stage) ?? []), at]);
      }
      console.log("  completion, median ms after Ctrl+Space:");
      for (const [stage, values] of [...byStage.entries()].sort((a, b) => stats(a[1]).median - stats(b[1]).median)) {
        console.log(`    ${stats(values).median.toFixed(1).padStart(8)} ms  ${stage}  (${values.length} rounds)`);
      }
    }
    return { diagnosticsMs, completionMs };
  } finally {
    await program.stop();
    rmSync(root, { recursive: true, force: true });
    rmSync(traceDir, { recursive: true, force: true });
  }
}

function directRound() {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-lsp-direct-")));
  const file = join(root, "big.c");
  writeFileSync(file, BIG_C_LINES.join("\n") + "\n");
  try {
    const out = execFileSync("python3", [join(here, "../lsp/direct_client.py"), file, String(COMPLETIONS), String(COMPLETE_LINE), String(COMPLETE_CHAR)], {
      encoding: "utf8",
      timeout: 180000,
    });
    return JSON.parse(out);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const page = { diagnostics: [], completion: [] };
const direct = { diagnostics: [], completion: [] };
for (let round = 0; round < ROUNDS; round++) {
  const d = directRound();
  direct.diagnostics.push(d.diagnosticsMs);
  direct.completion.push(...d.completionMs);
  const p = await onFreshDisplay(pageRound);
  page.diagnostics.push(p.diagnosticsMs);
  page.completion.push(...p.completionMs);
  if (breakdown) console.log(`  completion times in order: ${p.completionMs.map((v) => v.toFixed(0)).join(" ")}`);
  console.log(`round ${round + 1}: first diagnostics ${ms(p.diagnosticsMs)} (clangd directly ${ms(d.diagnosticsMs)}), load ${load()}`);
}
const pd = stats(page.diagnostics);
const dd = stats(direct.diagnostics);
const pc = stats(page.completion);
const dc = stats(direct.completion);
console.log(`open to first diagnostics, median: ZOLTMIRVA ${ms(pd.median)}, clangd directly ${ms(dd.median)}, ratio ${(pd.median / dd.median).toFixed(2)}x (aim <= 1.2x)`);
console.log(`completion round trip p95: ZOLTMIRVA ${ms(pc.p95)}, clangd directly ${ms(dc.p95)}, beyond clangd ${ms(pc.p95 - dc.p95)} (aim < 50 ms)`);
console.log(`load average ${load()}`);
