// Where the page's own time goes while a big C file opens: the program runs with WebKit's remote
// inspector, the page's script is sampled (about one sample per millisecond of script) from the
// click on the file until some time after it, and the hot functions and the order of the work are
// printed. WebKit's timestamps come out as zero here, so the order of the samples stands in for time.
// Run (an X server and a session bus are needed, as for the benches):
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/ui/profile_page.mjs [program]
// ZOLT_PROFILE_MS (default 1500) sets how long after the click the samples are taken. A front end
// built without minifying (vite build --minify false) gives the functions their own names.
// ZOLT_PROFILE_WHAT=completion samples the first Ctrl+Space in the file instead of its opening;
// ZOLT_PROFILE_WHAT=typing samples typing into a TypeScript file as the terminal panes bench types
// (40 letters of one word, 30 ms apart, after a warm-up run; ZOLT_PROFILE_FILE names another file).
// ZOLT_PROFILE_UNDER=NAME also prints what the time inside the function NAME went to, by the
// frames beneath it (ZOLT_PROFILE_DEPTH of them, default 3).
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { focusWindow, press, type } from "../../tests/e2e/keys.mjs";
import { BIG_C_LINES, COMPLETE_LINE } from "./big_c_file.mjs";
import { openForTyping, sleep, startInspected, typeLetters } from "./inspected_program.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] ?? join(here, "../../build/release/src/zoltmirva"));

function report(samples) {
  const name = (f) => `${f.name || "(anonymous)"} ${(f.url || "").split("/").pop()}:${f.line}`;
  const self = new Map();
  const inclusive = new Map();
  for (const trace of samples) {
    const top = trace.stackFrames[0];
    const key = top ? name(top) : "(native)";
    self.set(key, (self.get(key) ?? 0) + 1);
    for (const k of new Set(trace.stackFrames.map(name))) inclusive.set(k, (inclusive.get(k) ?? 0) + 1);
  }
  const top = (map, n) => [...map].sort((a, b) => b[1] - a[1]).slice(0, n);
  console.log(`${samples.length} samples of script`);
  console.log("self:");
  for (const [k, v] of top(self, 25)) console.log(`  ${String(v).padStart(5)}  ${k}`);
  console.log("inclusive:");
  for (const [k, v] of top(inclusive, 50)) console.log(`  ${String(v).padStart(5)}  ${k}`);
  // The work in order: runs of samples with the same outermost frames and the same first frame of
  // the page's own modules.
  console.log("in order (first sample, samples, outermost frames | innermost frame of a module other than the editor core):");
  let previous = null;
  let count = 0;
  let at = 0;
  const flush = () => previous && console.log(`  ${String(at - count).padStart(5)} ${String(count).padStart(4)}  ${previous}`);
  for (const trace of samples) {
    const frames = trace.stackFrames;
    const outer = frames.slice(-4).reverse().map((f) => f.name || "(anonymous)").join(" > ");
    const own = frames.find((f) => /\/assets\//.test(f.url ?? "") && !/\/assets\/register-/.test(f.url));
    const label = own ? `${outer} | ${name(own)}` : outer;
    if (label !== previous) {
      flush();
      previous = label;
      count = 0;
    }
    count++;
    at++;
  }
  flush();
  // ZOLT_PROFILE_UNDER=NAME: what the samples holding a function of that name spent their time in,
  // by the frames just beneath it.
  const under = process.env.ZOLT_PROFILE_UNDER;
  if (!under) return;
  const beneath = new Map();
  for (const trace of samples) {
    const frames = trace.stackFrames;
    const at = frames.findLastIndex((f) => f.name === under);
    if (at < 0) continue;
    for (let depth = 1; depth <= Number(process.env.ZOLT_PROFILE_DEPTH ?? 3) && at - depth >= 0; depth++) {
      const key = `${"  ".repeat(depth - 1)}${frames.slice(at - depth, at).reverse().map((f) => f.name || "(anonymous)").join(" > ")}`;
      beneath.set(key, (beneath.get(key) ?? 0) + 1);
    }
  }
  console.log(`beneath ${under}:`);
  for (const [k, v] of [...beneath].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${String(v).padStart(5)}  ${k}`);
}

const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-profile-")));
writeFileSync(join(root, "big.c"), BIG_C_LINES.join("\n") + "\n");
writeFileSync(join(root, "warm.txt"), "the editor loads with this file\n");
const TYPING_FILE = process.env.ZOLT_PROFILE_FILE ?? "typing.ts";
writeFileSync(join(root, TYPING_FILE), "// typing target\n\n");
const { page, waitFor, stop } = await startInspected(program, root);
try {
  const row = (path) => `document.querySelector(${JSON.stringify(`.zv-explorer [data-path="${path}"]`)})`;
  await waitFor(`!!${row(join(root, "warm.txt"))}`, "the explorer");
  // The code editor is loaded first with a plain text file, as in the language-server bench.
  await page.evaluate(`${row(join(root, "warm.txt"))}.click(), true`);
  await waitFor(`!!document.querySelector(".zv-monaco .view-lines")`, "the code editor");
  await sleep(1500);

  // ZOLT_PROFILE_WHAT=completion: the file is opened first, then the first Ctrl+Space in it is sampled.
  const completion = process.env.ZOLT_PROFILE_WHAT === "completion";
  if (completion) {
    await page.evaluate(`${row(join(root, "big.c"))}.click(), true`);
    await waitFor(`!/^$|0 errors, 0 warnings/.test(document.querySelector('[data-status="problems"]')?.textContent ?? "")`, "the diagnostics");
    focusWindow();
    press("ctrl+g");
    type(String(COMPLETE_LINE + 1));
    press("Return", "End");
    await sleep(1500);
  }
  const typing = process.env.ZOLT_PROFILE_WHAT === "typing";
  if (typing) {
    await openForTyping(page, waitFor, join(root, TYPING_FILE));
  }
  let samples = null;
  page.on((m) => m.method === "ScriptProfiler.trackingComplete" && (samples = m.params.samples.stackTraces));
  for (const method of ["Inspector.enable", "Inspector.initialized", "Runtime.enable", "Timeline.enable"]) await page.send(method);
  await page.send("Timeline.setInstruments", { instruments: ["ScriptProfiler", "Timeline"] });
  await page.send("Timeline.start", { maxCallStackDepth: 5 });
  await page.send("ScriptProfiler.startTracking", { includeSamples: true });
  if (completion) {
    await page.evaluate(`window.__profile = { click: performance.now() }, true`);
    press("ctrl+space");
  } else if (typing) {
    await page.evaluate(`window.__profile = { click: performance.now() }, true`);
    await typeLetters();
  } else {
    // A real click takes the keyboard from the editor, a script's click does not: an editor keeping it
    // would pay for moving it to the new file's view, which the user's click never asks.
    await page.evaluate(`window.__profile = { click: performance.now() }; document.activeElement?.blur?.(); ${row(join(root, "big.c"))}.click(), true`);
  }
  await sleep(Number(process.env.ZOLT_PROFILE_MS ?? 1500));
  await page.send("Timeline.stop");
  await page.send("ScriptProfiler.stopTracking");
  for (let i = 0; i < 50 && !samples; i++) await sleep(100);
  const marks = await page.evaluate(`JSON.stringify(performance.getEntriesByType("mark")
    .filter((m) => m.startTime >= window.__profile.click).map((m) => [m.name.replace(/:.*\\//, " "), Math.round(m.startTime - window.__profile.click)]))`);
  console.log(`the editor's marks, ms after the click: ${marks}`);
  if (samples) report(samples);
  else console.log("no samples came back");
  page.close();
} finally {
  stop();
  rmSync(root, { recursive: true, force: true });
}
