// Where a fresh page's memory goes when terminal panes open: the program runs with WebKit's remote
// inspector, N panes are opened (ZOLT_MEMORY_PANES, default 20) and, before and after, the tool prints
// WebKit's own memory categories (javascript, jit, images, layers, page, other) and the JavaScript
// heap's live size by class (after a collection), with the growth per pane. The web process's PSS
// (what bench/ui/terminal_panes measures) is printed beside them. Then, ZOLT_MEMORY_ROUNDS - 1 times
// (default 3 rounds in all), the panes are closed, the page measured with none, and N opened again:
// what closed panes leave behind, and what a pane costs a page that has had panes before.
// Run (an X server and a session bus are needed, as for the benches):
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/ui/page_memory.mjs [program]
// One run is one fresh page; runs differ by up to a MiB per pane, so compare several.
// ZOLT_MEMORY_CLASSES (default 15) sets how many classes of the heap's growth are listed.
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { heapByClass, invokeIn, sleep, startInspected } from "./inspected_program.mjs";
import { findWebProcess, pssMiB } from "./web_process.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] ?? join(here, "../../build/release/src/zoltmirva"));
const panes = Number(process.env.ZOLT_MEMORY_PANES ?? 20);
const rounds = Number(process.env.ZOLT_MEMORY_ROUNDS ?? 3);
const classesShown = Number(process.env.ZOLT_MEMORY_CLASSES ?? 15);
const MiB = 1024 * 1024;

const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-memory-")));
writeFileSync(join(root, "note.txt"), "a folder for the panes\n");
const { page, waitFor, stop, dataDir } = await startInspected(program, root);
try {
  const { web } = findWebProcess(dataDir);
  let categories = null;
  page.on((m) => m.method === "Memory.trackingUpdate" && (categories = m.params.event.categories));
  await page.send("Memory.enable");
  await page.send("Heap.enable");
  const measure = async () => {
    await page.send("Heap.gc");
    await sleep(2500);
    categories = null;
    await page.send("Memory.startTracking");
    for (let i = 0; i < 50 && !categories; i++) await sleep(100);
    await page.send("Memory.stopTracking");
    const { heap, byClass, counts } = await heapByClass(page);
    return { categories: Object.fromEntries((categories ?? []).map((c) => [c.type, c.size])), heap, byClass, counts, pss: pssMiB(web) };
  };
  const openPanes = async () => {
    for (let i = 0; i < panes; i++) {
      const open = await page.evaluate(`document.querySelectorAll(".zv-terminal[data-state=running]").length`);
      await page.evaluate(`document.querySelector('button[aria-label="New Terminal"]').click(), true`);
      await waitFor(`document.querySelectorAll(".zv-terminal[data-state=running]").length > ${open}`, `terminal ${open + 1}`);
    }
  };
  // As tests/e2e/terminals.mjs closeAllTerminals: the shells end, their tabs close, the terminals go.
  const closePanes = async () => {
    const ids = await page.evaluate(`[...document.querySelectorAll(".zv-terminal[data-session-id]")].map((t) => Number(t.dataset.sessionId))`);
    for (const id of ids) await invokeIn(page, "terminal_kill", { id });
    await waitFor(`document.querySelectorAll(".zv-terminal[data-state=running]").length === 0`, "the shells to end");
    for (let i = 0; i < 200; i++) {
      const left = await page.evaluate(`(() => {
        document.querySelector(".tab.type-session .tab-close")?.dispatchEvent(new MouseEvent("click", { bubbles: true }));
        return document.querySelectorAll(".tab.type-session").length; })()`);
      if (!left) break;
      await sleep(50);
    }
    for (const id of ids) await invokeIn(page, "terminal_remove", { id });
  };
  await sleep(2000);
  const before = await measure();
  await openPanes();
  const after = await measure();
  const line = (label, a, b) => console.log(`${label.padEnd(26)} ${(a / MiB).toFixed(1).padStart(7)} -> ${(b / MiB).toFixed(1).padStart(7)} MiB, ${((b - a) / panes / MiB).toFixed(2)} MiB per pane`);
  console.log(`${panes} terminal panes opened on a fresh page:`);
  console.log(`${"web process PSS".padEnd(26)} ${before.pss.toFixed(1).padStart(7)} -> ${after.pss.toFixed(1).padStart(7)} MiB, ${((after.pss - before.pss) / panes).toFixed(2)} MiB per pane`);
  for (const kind of Object.keys(after.categories)) line(`WebKit category ${kind}`, before.categories[kind] ?? 0, after.categories[kind]);
  line("JavaScript heap, live", before.heap, after.heap);
  console.log("JavaScript heap growth by class (the code of modules loaded for the first pane included):");
  const growth = [...after.byClass].map(([name, size]) => [name, size - (before.byClass.get(name) ?? 0)]).sort((a, b) => b[1] - a[1]);
  // Instances beside the sizes: a class whose count grows with the panes (a closed screen's emulator
  // still reachable) shows here even when its objects are small.
  const grown = (name) => (after.counts.get(name) ?? 0) - (before.counts.get(name) ?? 0);
  for (const [name, size] of growth.slice(0, classesShown)) console.log(`  ${(size / 1024).toFixed(0).padStart(8)} KiB ${String(grown(name)).padStart(8)} more  ${name}`);
  const summary = (m) =>
    `PSS ${m.pss.toFixed(1)} MiB (javascript ${(m.categories.javascript / MiB).toFixed(1)}, other ${(m.categories.other / MiB).toFixed(1)}, live heap ${(m.heap / MiB).toFixed(1)})`;
  for (let round = 2; round <= rounds; round++) {
    await closePanes();
    const none = await measure();
    await openPanes();
    const again = await measure();
    console.log(`round ${round}: all closed ${summary(none)}; ${panes} open again ${summary(again)}: ${((again.pss - none.pss) / panes).toFixed(2)} MiB per pane`);
  }
  page.close();
} finally {
  stop();
  rmSync(root, { recursive: true, force: true });
}
