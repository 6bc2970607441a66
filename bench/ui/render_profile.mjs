// What WebKit itself does for each key typed into the code editor: the style recalculations, layouts
// and paints its inspector's timeline records between one key and the next, with the rectangles each
// paint covered (the page is painted on the CPU here, so a painted area is processor time). The
// program runs with the remote inspector (see inspected_program.mjs); 40 letters of one word are typed
// into a fresh `.ts` file, 30 ms apart, after a warm-up run, as the terminal panes bench types.
// Run (an X server and a session bus are needed, as for the benches):
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/ui/render_profile.mjs [program]
// ZOLT_PROFILE_FILE names another file to type into; ZOLT_PROFILE_AGENTS=12 first launches that many
// fake agents (the e2e tests' stand-in for Claude Code) in panes of their own; ZOLT_PROFILE_RAW=1
// prints every record's type and data, one a line; ZOLT_PROFILE_PAINTS=1 every paint's rectangle in
// order. ZOLT_PROFILE_CSS adds a style sheet before the timed keys, ZOLT_PROFILE_STEP runs a script
// in an animation frame in place of each key (to try what a change repaints without a build), and
// ZOLT_PROFILE_SETTINGS sets user settings (JSON) first.
import { cpSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { focusWindow, press, type } from "../../tests/e2e/keys.mjs";
import { spawn } from "node:child_process";
import { invokeIn, openForTyping, sleep, startInspected, typeLetters } from "./inspected_program.mjs";
import { findWebProcess } from "./web_process.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] ?? join(here, "../../build/release/src/zoltmirva"));
const agents = Number(process.env.ZOLT_PROFILE_AGENTS ?? 0);

// The records nest (a paint inside a rendering frame inside a timer); all of them count.
function flatten(records, out = []) {
  for (const r of records) {
    out.push(r);
    if (r.children) flatten(r.children, out);
  }
  return out;
}

// A paint's clip is a quad of four points (eight numbers); its bounding box is what was painted.
function box(quad) {
  if (!Array.isArray(quad) || quad.length < 8) return null;
  const xs = [quad[0], quad[2], quad[4], quad[6]];
  const ys = [quad[1], quad[3], quad[5], quad[7]];
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x: Math.round(x), y: Math.round(y), w: Math.round(Math.max(...xs) - x), h: Math.round(Math.max(...ys) - y) };
}

function report(records, keys, viewport) {
  const all = flatten(records);
  if (process.env.ZOLT_PROFILE_RAW) for (const r of all) console.log(`${r.type} ${r.startTime ?? ""} ${r.endTime ?? ""} ${JSON.stringify(r.data ?? {})}`);
  const byType = new Map();
  for (const r of all) {
    const t = byType.get(r.type) ?? { n: 0, ms: 0 };
    t.n += 1;
    if (r.endTime && r.startTime) t.ms += (r.endTime - r.startTime) * 1000;
    byType.set(r.type, t);
  }
  console.log(`${all.length} records over ${keys} keys (durations: ${[...byType.values()].some((t) => t.ms > 0) ? "as recorded" : "not recorded here"})`);
  for (const [type, t] of [...byType].sort((a, b) => b[1].n - a[1].n)) {
    console.log(`  ${type.padEnd(28)} ${String(t.n).padStart(6)}  ${(t.n / keys).toFixed(1).padStart(6)} a key${t.ms ? `  ${t.ms.toFixed(0)} ms, ${(t.ms / keys).toFixed(2)} ms a key` : ""}`);
  }
  const paints = all.filter((r) => r.type === "Paint").map((r) => ({ ...r, rect: box(r.data?.clip) }));
  if (process.env.ZOLT_PROFILE_PAINTS) console.log(`paints in order: ${paints.map((p) => (p.rect ? `${p.rect.w}x${p.rect.h}@${p.rect.x},${p.rect.y}` : "?")).join(" ")}`);
  const area = paints.reduce((sum, p) => sum + (p.rect ? p.rect.w * p.rect.h : 0), 0);
  const screen = viewport.w * viewport.h;
  console.log(`painted: ${paints.length} paints, ${(area / 1e6).toFixed(2)} Mpx, ${(area / keys / 1e3).toFixed(0)} kpx a key (${((100 * area) / keys / screen).toFixed(1)} % of the ${viewport.w}x${viewport.h} view a key)`);
  const rects = new Map();
  for (const p of paints) {
    if (!p.rect) continue;
    const key = `${p.rect.w}x${p.rect.h} at ${p.rect.x},${p.rect.y}`;
    const e = rects.get(key) ?? { n: 0, area: p.rect.w * p.rect.h, ms: 0 };
    e.n += 1;
    if (p.endTime && p.startTime) e.ms += (p.endTime - p.startTime) * 1000;
    rects.set(key, e);
  }
  console.log("painted rectangles (count, kpx in all, ms in all where recorded):");
  for (const [k, e] of [...rects].sort((a, b) => b[1].n * b[1].area - a[1].n * a[1].area).slice(0, 30)) {
    console.log(`  ${String(e.n).padStart(5)}  ${((e.n * e.area) / 1e3).toFixed(0).padStart(8)} kpx${e.ms ? `  ${e.ms.toFixed(1)} ms` : ""}  ${k}`);
  }
  const layouts = all.filter((r) => r.type === "Layout");
  const roots = new Map();
  for (const l of layouts) {
    const r = box(l.data?.root);
    const key = r ? `${r.w}x${r.h} at ${r.x},${r.y}` : "(no root)";
    roots.set(key, (roots.get(key) ?? 0) + 1);
  }
  // Who asked for the layouts and style recalculations: the script's frames of each invalidation.
  const askers = new Map();
  for (const r of all.filter((r) => r.type === "InvalidateLayout" || r.type === "ScheduleStyleRecalculation")) {
    const frames = (r.stackTrace?.callFrames ?? r.stackTrace ?? []).slice(0, 4).map((f) => `${f.functionName || "?"}@${(f.url || "").split("/").pop()}:${f.lineNumber}:${f.columnNumber}`);
    const key = `${r.type === "InvalidateLayout" ? "layout" : "style"} ${frames.join(" < ") || "(no script)"}`;
    askers.set(key, (askers.get(key) ?? 0) + 1);
  }
  console.log("invalidations by the script that caused them (count):");
  for (const [k, n] of [...askers].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log(`  ${String(n).padStart(5)}  ${k}`);
  console.log("layout roots (count):");
  for (const [k, n] of [...roots].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${String(n).padStart(5)}  ${k}`);
}

const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-render-")));
writeFileSync(join(root, "warm.txt"), "the editor loads with this file\n");
const TYPING_FILE = process.env.ZOLT_PROFILE_FILE ?? "typing.ts";
writeFileSync(join(root, TYPING_FILE), "// typing target\n\n");
if (agents) {
  // The fake agents come first on the path, the program's home is a scratch one.
  const fixtures = join(here, "..", "..", "tests", "fixtures", "agents");
  cpSync(join(fixtures, "home-signed-in"), join(root, ".home"), { recursive: true });
  process.env.HOME = join(root, ".home");
  process.env.PATH = `${join(fixtures, "e2e-bin")}:${process.env.PATH}`;
}
const { page, waitFor, stop, dataDir } = await startInspected(program, root);
try {
  const row = (path) => `document.querySelector(${JSON.stringify(`.zv-explorer [data-path="${path}"]`)})`;
  await waitFor(`!!${row(join(root, "warm.txt"))}`, "the explorer");
  // ZOLT_PROFILE_SETTINGS: user settings as JSON, set before the typing file opens.
  for (const [key, value] of Object.entries(JSON.parse(process.env.ZOLT_PROFILE_SETTINGS ?? "{}"))) await invokeIn(page, "settings_set_user", { key, value });
  if (agents) {
    await invokeIn(page, "settings_set_user", { key: "agents.claudeView", value: "terminal" });
    await invokeIn(page, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
    // The page reads the user's settings as it starts: it starts again, on the same folder.
    await page.evaluate(`setTimeout(() => location.reload(), 0), true`);
    await sleep(1000);
    await waitFor(`document.documentElement.dataset.zoltReady === "1"`, "the page to be ready again");
    await invokeIn(page, "plugin:event|emit", { event: "app-open-path", payload: root });
    await waitFor(`!!${row(join(root, "warm.txt"))}`, "the explorer again");
    // Through the command palette with real keys: the page's automation hooks exist only under WebDriver.
    focusWindow();
    for (let i = 0; i < agents; i++) {
      const before = await page.evaluate(`document.querySelectorAll('.zv-session[data-state="running"] .zv-terminal').length`);
      press("ctrl+shift+p");
      await waitFor(`document.activeElement === document.querySelector(".palette-input")`, "the palette");
      type("New Claude Code Agent");
      await waitFor(`[...document.querySelectorAll(".palette-row")].some((r) => r.textContent.includes("New Claude Code Agent"))`, "the launch command in the palette");
      press("Return");
      await waitFor(`document.querySelectorAll('.zv-session[data-state="running"] .zv-terminal').length > ${before}`, `agent ${i + 1}`, 20000);
    }
    await sleep(5000);
  }
  await openForTyping(page, waitFor, join(root, TYPING_FILE));
  const nodes = await page.evaluate(`(() => {
    let all = 0, shadow = 0;
    const walk = (root, inShadow) => { for (const el of root.querySelectorAll("*")) { all++; if (inShadow) shadow++; if (el.shadowRoot) walk(el.shadowRoot, true); } };
    walk(document, false);
    const count = (sel) => [...document.querySelectorAll(sel)].reduce((n, el) => n + el.querySelectorAll("*").length + 1, 0);
    return JSON.stringify({ all, shadow, editor: count(".zv-editor-pane"), statusBar: count(".status-bar, footer"), terminals: count(".zv-terminal"), panes: document.querySelectorAll(".dv-tab").length });
  })()`);
  console.log(`elements on the page with the typing file open${agents ? ` and ${agents} agent panes` : ""}: ${nodes}`);
  // ZOLT_PROFILE_CSS: a style sheet added to the page before the timed keys (to try a rule without a build).
  if (process.env.ZOLT_PROFILE_CSS) {
    await page.evaluate(`(() => { const s = document.createElement("style"); s.textContent = ${JSON.stringify(process.env.ZOLT_PROFILE_CSS)}; document.head.append(s); return true; })()`);
    await sleep(500);
  }
  const viewport = JSON.parse(await page.evaluate(`JSON.stringify({ w: innerWidth, h: innerHeight })`));
  // ZOLT_PROFILE_MUTATIONS=1: what the page changes while the keys are typed (attributes by element and
  // name, children by parent). Its boxes are read at each change, which forces layouts of its own.
  const watchMutations = !!process.env.ZOLT_PROFILE_MUTATIONS;
  if (watchMutations) await page.evaluate(`(() => {
    const name = (el) => el.nodeType === 1 ? el.tagName.toLowerCase() + (el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\\s+/).slice(0, 3).join(".") : "") : "#text";
    const counts = window.__zoltMutations = {};
    new MutationObserver((list) => {
      for (const m of list) {
        const t = m.type === "characterData" ? m.target.parentElement : m.target;
        const rect = t?.getBoundingClientRect?.();
        const where = rect ? " [" + Math.round(rect.width) + "x" + Math.round(rect.height) + "]" : "";
        const key = m.type + " " + (t ? name(t) : "?") + (m.attributeName ? " @" + m.attributeName + (m.attributeName === "style" ? " " + (m.oldValue ?? "") .split(";").map((d) => d.split(":")[0].trim()).filter(Boolean).join(",") : "") : "") + where;
        counts[key] = (counts[key] ?? 0) + 1;
      }
    }).observe(document, { subtree: true, attributes: true, attributeOldValue: true, childList: true, characterData: true });
    return true;
  })()`);
  // ZOLT_PROFILE_PERF=FILE: `perf record` of the web process over the timed keys instead of the
  // inspector's timeline (its symbols then say what WebKit, cairo and pixman spent the keys on).
  if (process.env.ZOLT_PROFILE_PERF) {
    const { web } = findWebProcess(dataDir);
    const perf = spawn("perf", ["record", "-q", "-F", "2000", "-g", "-p", String(web), "-o", process.env.ZOLT_PROFILE_PERF], { stdio: "inherit" });
    await sleep(1000);
    await typeLetters();
    await sleep(300);
    perf.kill("SIGINT");
    await new Promise((r) => perf.on("exit", r));
    page.close();
    stop();
    rmSync(root, { recursive: true, force: true });
    process.exit(0);
  }
  const records = [];
  page.on((m) => m.method === "Timeline.eventRecorded" && records.push(m.params.record));
  for (const method of ["Inspector.enable", "Inspector.initialized", "Runtime.enable", "Timeline.enable"]) await page.send(method);
  await page.send("Timeline.setInstruments", { instruments: ["Timeline"] });
  await page.send("Timeline.start", { maxCallStackDepth: 6 });
  // ZOLT_PROFILE_STEP: script run in an animation frame in place of each key (to try what a change repaints).
  for (let i = 0; i < 40; i++) {
    if (process.env.ZOLT_PROFILE_STEP) await page.evaluate(`new Promise((r) => requestAnimationFrame(() => { ${process.env.ZOLT_PROFILE_STEP}; r(true); }))`);
    else press(String.fromCharCode(97 + (i % 26)));
    await sleep(30);
  }
  await sleep(300);
  await page.send("Timeline.stop");
  await sleep(500);
  report(records, 40, viewport);
  // ZOLT_PROFILE_PRINT: an expression whose value is printed at the end (what a step measured).
  if (process.env.ZOLT_PROFILE_PRINT) console.log(`printed: ${await page.evaluate(process.env.ZOLT_PROFILE_PRINT)}`);
  if (watchMutations) {
    const mutations = JSON.parse(await page.evaluate(`JSON.stringify(window.__zoltMutations)`));
    console.log("page changes while typing (count, what, the element's box now):");
    for (const [k, n] of Object.entries(mutations).sort((a, b) => b[1] - a[1]).slice(0, 60)) console.log(`  ${String(n).padStart(5)}  ${k}`);
  }
  const boxes = await page.evaluate(`JSON.stringify([".monaco-editor", ".overflow-guard", ".margin", ".monaco-scrollable-element", ".lines-content", ".view-lines", ".view-overlays", ".view-zones", ".view-rulers", ".cursors-layer", ".minimap", ".decorationsOverviewRuler", ".invisible.scrollbar.vertical, .scrollbar.vertical", ".contentWidgets", ".overflowingContentWidgets", ".zv-breadcrumbs", ".status-bar"].map((sel) => {
    const el = document.querySelector(".zv-editor-pane " + sel) ?? document.querySelector(sel);
    if (!el) return sel + ": none";
    const r = el.getBoundingClientRect();
    return sel + ": " + Math.round(r.width) + "x" + Math.round(r.height) + " at " + Math.round(r.x) + "," + Math.round(r.y) + " contain=" + getComputedStyle(el).contain + " transform=" + getComputedStyle(el).transform + " will-change=" + getComputedStyle(el).willChange;
  }))`);
  console.log("boxes:");
  for (const b of JSON.parse(boxes)) console.log(`  ${b}`);
  page.close();
} finally {
  stop();
  rmSync(root, { recursive: true, force: true });
}
