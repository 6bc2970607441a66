// Where an idle page's memory goes: the program starts with WebKit's remote inspector and a folder
// open, rests, and the tool prints the web process's own memory (anonymous PSS) and WebKit's memory
// categories (javascript, jit, images, layers, page, other) as the page left them, then again after a
// full collection, and the JavaScript heap's live size by class. The inspector itself costs the page
// a few MiB, so compare runs of this tool with each other, not with bench/startup.
// Run (an X server and a session bus are needed, as for the benches):
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/ui/idle_memory.mjs [program]
// ZOLT_MEMORY_CLASSES (default 25) sets how many classes are listed; ZOLT_IDLE_SECONDS (default 5)
// how long the page rests first.
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { heapByClass, sleep, startInspected } from "./inspected_program.mjs";
import { findWebProcess, ownMiB, pssMiB } from "./web_process.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] ?? join(here, "../../build/release/src/zoltmirva"));
const classesShown = Number(process.env.ZOLT_MEMORY_CLASSES ?? 25);
const idleMs = Number(process.env.ZOLT_IDLE_SECONDS ?? 5) * 1000;
const MiB = 1024 * 1024;

const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-idle-memory-")));
writeFileSync(join(root, "README.md"), "# a folder at rest\n");
const { page, stop, dataDir } = await startInspected(program, root);
try {
  const { web } = findWebProcess(dataDir);
  let categories = null;
  page.on((m) => m.method === "Memory.trackingUpdate" && (categories = m.params.event.categories));
  await page.send("Memory.enable");
  const track = async () => {
    categories = null;
    await page.send("Memory.startTracking");
    for (let i = 0; i < 50 && !categories; i++) await sleep(100);
    await page.send("Memory.stopTracking");
    return (categories ?? []).map((c) => `${c.type} ${(c.size / MiB).toFixed(1)}`).join(", ");
  };
  await sleep(idleMs);
  console.log(`at rest: web process own ${ownMiB(web).toFixed(1)} MiB (PSS ${pssMiB(web).toFixed(1)}); ${await track()}`);
  await page.send("Heap.enable");
  await page.send("Heap.gc");
  await sleep(2500);
  console.log(`after a full collection: own ${ownMiB(web).toFixed(1)} MiB; ${await track()}`);
  const { heap, byClass, counts } = await heapByClass(page);
  console.log(`JavaScript heap, live: ${(heap / MiB).toFixed(1)} MiB`);
  for (const [name, size] of [...byClass].sort((a, b) => b[1] - a[1]).slice(0, classesShown)) {
    console.log(`  ${(size / 1024).toFixed(0).padStart(8)} KiB ${String(counts.get(name)).padStart(8)}  ${name}`);
  }
  const pageCounts = await page.evaluate(`({ elements: document.getElementsByTagName("*").length,
    styleRules: [...document.styleSheets].reduce((n, s) => { try { return n + s.cssRules.length; } catch { return n; } }, 0),
    sheets: document.styleSheets.length, fonts: [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family + " " + f.weight).join("; ") })`);
  const { elements, sheets, styleRules, fonts } = pageCounts;
  console.log(`DOM elements ${elements}, style sheets ${sheets} with ${styleRules} rules, fonts loaded: ${fonts}`);
  page.close();
} finally {
  stop();
  rmSync(root, { recursive: true, force: true });
}
