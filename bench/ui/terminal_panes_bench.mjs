// Terminal panes in the real window, in interleaved rounds, each figure with its aim or its peer:
//  1. the web process's memory (PSS, /proc/PID/smaps_rollup) with 0, 1, 5, 12 and 20 idle terminal
//     panes (aim: at most 3 MiB per pane, at 12 and at 20), the first round measured again after a
//     minute of idling;
//  2. keystroke-to-paint in the code editor, quiet, while one terminal prints as fast as it can, and
//     while it does so beside eleven agent panes (fake agents: twelve panes in all), against a bare
//     textarea in the same web view (aims: flooding p95 at most 1.3 x quiet p95, max under 100 ms), and
//     beside the twelve panes with none flooding (what the panes cost apart from the flood; aims: p95 at
//     most 1.2 x quiet, max under 50 ms); then beside twenty shells, idle and all twenty flooding, in
//     interleaved rounds (aims while they flood: p95 at most 1.5 x the same twenty idle, max under 150 ms;
//     the ratio to the quiet editor printed beside); a warm-up run of keys before the rounds is printed
//     apart, and each case's longest key per round, with how much of the case's time the web process's
//     main thread ran and waited for a processor (a key that waited for the processor is told from one
//     the page took long over); the running animations beside the idle agent panes;
//  3. 50 MB printed into one of 20 open panes: from the back end's last output to the last line drawn
//     (aim: under 1 s).
// Run: bash bench/ui/run [path-to-zoltmirva] terminal_panes   (needs Xvfb and WebKitWebDriver, like the e2e tests)
import { cpSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { applyBenchSettings, pageInvoke, startProgram, waitForPage, withTimeout } from "../../tests/e2e/harness.mjs";
import { focusWindow, press } from "../../tests/e2e/keys.mjs";
import { closeAllTerminals, openTerminals, paneSessionIds, typeInto } from "../../tests/e2e/terminals.mjs";
import { between, startSampler } from "./thread_sampler.mjs";
import { findWebProcess, ownMiB, pssMiB } from "./web_process.mjs";

const ROUNDS = Number(process.env.ZOLT_BENCH_ROUNDS ?? 3);
const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-term-")));
// ZOLT_BENCH_TYPING_FILE=typing.txt types into a file no language service works on, to tell the
// editor's own part from its TypeScript features'.
const TYPING_FILE = process.env.ZOLT_BENCH_TYPING_FILE ?? "typing.ts";
writeFileSync(join(root, TYPING_FILE), "// typing target\n\n");
// The agents beside the flood are the e2e tests' stand-in: a banner, a prompt and an echo per line.
const fixtures = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "fixtures", "agents");
const AGENT_PANES = 11;
const FLOOD_PANES = 20;
cpSync(join(fixtures, "home-signed-in"), join(root, "home"), { recursive: true });
process.env.HOME = join(root, "home");
process.env.PATH = `${join(fixtures, "e2e-bin")}:${process.env.PATH}`;
const gpu = process.env.ZOLT_BENCH_GPU === "off" ? "off" : "auto";
// Which parts run (all by default): ZOLT_BENCH_PARTS=memory,typing,agents,flood.
// How long round 1 waits with twenty idle panes before measuring them again (0: not at all).
const IDLE_SECONDS = Number(process.env.ZOLT_BENCH_IDLE_SECONDS ?? 60);
const parts = new Set((process.env.ZOLT_BENCH_PARTS ?? "memory,typing,agents,flood").split(","));
// ZOLT_BENCH_TYPING=twenty: of the typing part only the quiet editor and the twenty shells (a run short
// enough for a shared bench machine's turn).
const twentyOnly = process.env.ZOLT_BENCH_TYPING === "twenty";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => loadavg().map((v) => v.toFixed(2)).join(" ");

// Processor ticks used by each thread of a process so far, by "name (tid)".
function threadTicks(pid) {
  const out = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "latin1");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.set(`${stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"))} (${tid})`, Number(fields[11]) + Number(fields[12]));
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

// The main threads of both processes and the busiest others, as shares of a core between two readings.
function busiestThreads(before, after) {
  const seconds = (after.at - before.at) / 1000;
  const rows = [];
  for (const side of ["program", "web"]) {
    for (const [name, ticks] of after[side]) rows.push({ name: `${side} ${name}`, share: (ticks - (before[side].get(name) ?? ticks)) / 100 / seconds });
  }
  const main = rows.filter((r) => / \((\d+)\)$/.exec(r.name)?.[1] === String(r.name.startsWith("program") ? programPid : webPid));
  const top = rows.sort((a, b) => b.share - a.share).slice(0, 4);
  const all = rows.reduce((sum, r) => sum + r.share, 0);
  return [...main, ...top.filter((r) => !main.includes(r))].map((r) => `${r.name} ${(r.share * 100).toFixed(0)} %`).join(", ") + `; both processes ${(all * 100).toFixed(0)} %`;
}
let programPid = 0;

// A process's processor ticks and state letter (R running, S waiting, as a program held by its full
// terminal waits), or null once it has gone.
function processTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { ticks: Number(fields[11]) + Number(fields[12]), state: fields[0] };
  } catch {
    return null;
  }
}
const childrenOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "latin1").trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
};
// The kernel's workers (kworker threads, all of them: the tty's flush work runs on unbound ones).
function kworkerTicks() {
  let sum = 0;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/comm`, "latin1").startsWith("kworker")) continue;
    } catch {
      continue;
    }
    sum += processTicks(Number(entry))?.ticks ?? 0;
  }
  return sum;
}
let webPid = 0;

// The web process's main thread: nanoseconds it ran and waited on a run queue so far
// (/proc/…/schedstat), to tell a key that waited for the processor from one the page took long over.
const mainThread = {};
function mainThreadSched() {
  try {
    const [run, wait] = readFileSync(`/proc/${webPid}/task/${webPid}/schedstat`, "latin1").trim().split(" ").map(Number);
    return { run, wait, at: Date.now() };
  } catch {
    return null;
  }
}
const mainThreadLine = (label) => {
  const m = mainThread[label];
  return m ? `; the page's main thread ran ${((m.run / m.seconds) * 100).toFixed(0)} % and waited for a processor ${((m.wait / m.seconds) * 100).toFixed(0)} % of the time` : "";
};

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, min: sorted[0], median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}
const span = (s, unit, digits = 1) => `min ${s.min.toFixed(digits)} / median ${s.median.toFixed(digits)} / max ${s.max.toFixed(digits)} ${unit}`;

// Memory after the page has settled: the lowest of a few readings a moment apart, of the whole PSS and
// of the process's own pages (without its share of the libraries, see web_process.mjs). The figures per
// pane are the own pages': the libraries' share moves with the other processes on the machine.
async function settledPss(pid) {
  await sleep(2500);
  const pss = [];
  const own = [];
  for (let i = 0; i < 4; i++) {
    pss.push(pssMiB(pid));
    own.push(ownMiB(pid));
    await sleep(500);
  }
  return { pss: Math.min(...pss), own: Math.min(...own) };
}

// With ZOLT_BENCH_BREAKDOWN=1 the typing part also says where each case's time went: per keystroke,
// the wait before the page looked at the key, the work up to the editor's lines changing and the
// wait for the next frame; the page's own named timings (window.__zoltTimings); the time spent in
// animation-frame and timer callbacks grouped by the callback's source; and the page's changes outside the editor and the terminals (re-rendered shell parts). The profiler
// costs time itself: compare its figures between cases, not with a run without it.
const breakdown = !!process.env.ZOLT_BENCH_BREAKDOWN;
const breakdowns = { bare: [], quiet: [], flooding: [], beside: [], crowded: [], idle20: [], flood20: [], quietAgents: [], agents12: [] };
// The longest keystroke of each typing run, by case, to tell a case's long keys from one bad round.
const roundMax = {};
// Each typed key's [keydown, frame after its paint] in wall-clock ms, by case.
const keySpans = {};
// Each key's time to the end of the frame that drew it (the figures above end a frame later), and
// how many keys' platform time stamps read later than the page's clock, by case.
const keyPaints = {};
const stampLate = {};

function installBreakdown() {
  // `events`: what else happened on the page (long callbacks, changes outside the editor), with its
  // time, so that the longest keys can say what they waited behind.
  const state = { keys: [], callbacks: new Map(), mutations: new Map(), events: [], pending: null, started: performance.now() };
  const note = (what, at, ms = 0) => {
    if (state.events.length < 5000) state.events.push({ what, at, ms });
  };
  const wrap = (kind, original) =>
    function (fn, ...rest) {
      if (typeof fn !== "function") return original.call(window, fn, ...rest);
      const key = `${kind} ${fn.toString().replace(/\s+/g, " ").slice(0, 90)}`;
      return original.call(
        window,
        function (...args) {
          const start = performance.now();
          try {
            return fn.apply(this, args);
          } finally {
            const ms = performance.now() - start;
            const entry = state.callbacks.get(key) ?? { n: 0, ms: 0, max: 0 };
            entry.n += 1;
            entry.ms += ms;
            entry.max = Math.max(entry.max, ms);
            state.callbacks.set(key, entry);
            if (ms >= 4) note(key.slice(0, 60), start, ms);
          }
        },
        ...rest,
      );
    };
  window.requestAnimationFrame = wrap("raf", window.requestAnimationFrame);
  window.setTimeout = wrap("timeout", window.setTimeout);
  document.addEventListener(
    "keydown",
    (event) => {
      state.pending = { at: event.timeStamp, handled: performance.now(), changed: null };
    },
    { capture: true },
  );
  new MutationObserver((records) => {
    for (const r of records) {
      const el = r.target instanceof Element ? r.target : r.target.parentElement;
      if (!el) continue;
      if (el.closest(".view-lines")) {
        const p = state.pending;
        if (p && p.changed === null) {
          p.changed = performance.now();
          const done = p;
          state.pending = null;
          requestAnimationFrame(() => {
            const end = performance.now();
            state.keys.push({ at: done.at, end, waited: done.handled - done.at, work: done.changed - done.handled, frame: end - done.changed });
          });
        }
        continue;
      }
      if (el.closest(".monaco-editor, .zv-terminal, #zv-bench-bare")) continue;
      const owner = el.closest("[data-status], [class]");
      const name = owner ? (owner.dataset?.status ? `status:${owner.dataset.status}` : `${owner.tagName.toLowerCase()}.${String(owner.className).split(" ")[0]}`) : "?";
      state.mutations.set(name, (state.mutations.get(name) ?? 0) + 1);
      note(`change ${el.closest(".zv-terminal") ? "light screen" : name}`, performance.now());
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  window.__zoltTimings = {};
  window.__zoltTimingNote = (name, ms) => {
    if (ms >= 2) note(name, performance.now() - ms, ms);
  };
  window.__zvBreakdown = {
    reset() {
      state.keys = [];
      state.callbacks = new Map();
      state.mutations = new Map();
      state.events = [];
      window.__zoltTimings = {};
      state.started = performance.now();
    },
    take() {
      return {
        seconds: (performance.now() - state.started) / 1000,
        keys: state.keys,
        // The five longest keys with what else happened between their key press and their frame.
        longest: [...state.keys]
          .sort((a, b) => b.end - b.at - (a.end - a.at))
          .slice(0, 5)
          .map((k) => ({
            ms: k.end - k.at,
            waited: k.waited,
            work: k.work,
            frame: k.frame,
            beside: [...new Set(state.events.filter((e) => e.at + e.ms >= k.at && e.at <= k.end).map((e) => `${e.what}${e.ms ? ` ${e.ms.toFixed(0)} ms` : ""}`))].slice(0, 6),
          })),
        callbacks: [...state.callbacks.entries()].map(([key, v]) => ({ key, ...v })).sort((a, b) => b.ms - a.ms).slice(0, 8),
        timings: window.__zoltTimings,
        mutations: Object.fromEntries([...state.mutations.entries()].sort((a, b) => b[1] - a[1]).slice(0, 10)),
      };
    },
  };
}

function printBreakdown(label, rounds) {
  if (!rounds.length) return;
  const keys = rounds.flatMap((r) => r.keys);
  const seconds = rounds.reduce((sum, r) => sum + r.seconds, 0);
  const part = (name) => {
    const s = stats(keys.map((k) => k[name]));
    return `${name} median ${s.median.toFixed(1)} / p95 ${s.p95.toFixed(1)} / max ${s.max.toFixed(1)}`;
  };
  console.log(`breakdown, ${label} (${keys.length} keys over ${seconds.toFixed(1)} s; load ${load()}):`);
  if (keys.length) console.log(`  per key (ms): ${part("waited")}; ${part("work")}; ${part("frame")}`);
  const merge = (lists) => {
    const all = new Map();
    for (const list of lists) {
      for (const [key, v] of list) {
        const e = all.get(key) ?? { n: 0, ms: 0, max: 0 };
        e.n += v.n;
        e.ms += v.ms;
        e.max = Math.max(e.max, v.max);
        all.set(key, e);
      }
    }
    return [...all.entries()].sort((a, b) => b[1].ms - a[1].ms);
  };
  const show = (title, entries) => {
    console.log(`  ${title}:`);
    for (const [key, v] of entries.slice(0, 8)) {
      console.log(`    ${(v.ms / seconds).toFixed(1).padStart(6)} ms/s  n ${String(v.n).padStart(5)}  max ${v.max.toFixed(1).padStart(6)} ms  ${key}`);
    }
  };
  show("named timings", merge(rounds.map((r) => Object.entries(r.timings ?? {}))));
  show("frame and timer callbacks", merge(rounds.map((r) => r.callbacks.map((c) => [c.key, c]))));
  const mutations = new Map();
  for (const r of rounds) for (const [k, n] of Object.entries(r.mutations)) mutations.set(k, (mutations.get(k) ?? 0) + n);
  const longest = rounds.flatMap((r) => r.longest ?? []).sort((a, b) => b.ms - a.ms).slice(0, 5);
  if (longest.length) {
    console.log("  longest keys (ms: waited + work + frame; beside it):");
    for (const k of longest) console.log(`    ${k.ms.toFixed(0)}: ${k.waited.toFixed(0)} + ${k.work.toFixed(0)} + ${k.frame.toFixed(0)}; ${k.beside.join(", ") || "nothing else"}`);
  }
  console.log(`  page changes outside the editor and terminals: ${[...mutations.entries()].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([k, n]) => `${k} ${n}`).join(", ") || "none"}`);
}

// With ZOLT_BENCH_SAMPLE=1 the agents' case also reads, every 2 ms from a thread of its own, how long
// the web process's main thread ran and waited for a processor, its collector's and compilers'
// threads ran, the window's main thread and the X server ran; each slow key then says where its time
// went outside the page. The sampling takes a few per cent of a core on the bench's cores, on both
// sides of the ratio alike.
const sampling = !!process.env.ZOLT_BENCH_SAMPLE;

function xServerPid() {
  const display = process.env.DISPLAY ?? "";
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const args = readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0");
      if (/Xvfb$/.test(args[0]) && args.includes(display)) return Number(pid);
    } catch {
      // gone meanwhile
    }
  }
  return 0;
}

function samplerGroups() {
  const groups = [
    {
      pid: webPid,
      parts: [
        { name: "page main thread", main: true },
        { name: "collector threads", match: "Heap|GC|Collector|Marking" },
        { name: "compiler threads", match: "JIT|DFG|FTL|Baseline" },
      ],
    },
    { pid: programPid, parts: [{ name: "window main thread", main: true }] },
  ];
  const x = xServerPid();
  if (x) groups.push({ pid: x, parts: [{ name: "X server", main: true }] });
  return groups;
}

// Where the slow keys' time went (ms per key, mean), against the other keys of the same case.
function printKeyParts(label, spans, samples) {
  if (!spans?.length || !samples?.length) return;
  const rows = spans.map(([from, to]) => ({ ms: to - from, parts: between(samples, from, to) }));
  const sorted = [...rows].sort((a, b) => a.ms - b.ms);
  const cut = sorted[Math.floor(sorted.length * 0.9)].ms;
  const mean = (list, name, field) => list.reduce((sum, r) => sum + (r.parts[name]?.[field] ?? 0), 0) / Math.max(1, list.length);
  const names = Object.keys(rows[0].parts);
  const describe = (list) =>
    `${(list.reduce((sum, r) => sum + r.ms, 0) / Math.max(1, list.length)).toFixed(1)} ms: ` +
    names.map((n) => `${n} ran ${mean(list, n, "run").toFixed(1)}${n === "page main thread" ? `, waited for a processor ${mean(list, n, "wait").toFixed(1)}` : ""}`).join("; ");
  const slow = rows.filter((r) => r.ms >= cut);
  const rest = rows.filter((r) => r.ms < cut);
  console.log(`  where the time went, ${label} (from /proc, ms per key, mean): the slowest tenth (${slow.length} keys, >= ${cut.toFixed(0)} ms) ${describe(slow)}`);
  console.log(`    the other keys (${rest.length}) ${describe(rest)}`);
  for (const r of [...rows].sort((a, b) => b.ms - a.ms).slice(0, 3)) console.log(`    a ${r.ms.toFixed(0)} ms key: ${describe([r]).replace(/^[^:]*: /, "")}`);
}

// Counters the page keeps while nothing is typed: its calls of the back end by command, frame and
// timer callbacks it asks for, and changes to the page (the editor's aside), also in the panes' own trees.
function installIdleCounters() {
  const state = { calls: {}, frames: 0, timers: 0, changes: {}, started: performance.now() };
  const fetch0 = window.fetch;
  window.fetch = function (input, ...rest) {
    const url = String(input?.url ?? input);
    const name = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
    state.calls[name] = (state.calls[name] ?? 0) + 1;
    return fetch0.call(this, input, ...rest);
  };
  const raf0 = window.requestAnimationFrame;
  window.requestAnimationFrame = function (fn) {
    state.frames += 1;
    return raf0.call(window, fn);
  };
  const timeout0 = window.setTimeout;
  window.setTimeout = function (...args) {
    state.timers += 1;
    return timeout0.apply(window, args);
  };
  const record = (records) => {
    for (const r of records) {
      const el = r.target instanceof Element ? r.target : r.target.parentElement;
      if (!el || el.closest(".monaco-editor")) continue;
      const host = el.getRootNode() instanceof ShadowRoot ? "in a pane" : String(el.closest("[class]")?.className ?? "?").split(" ")[0];
      state.changes[host] = (state.changes[host] ?? 0) + 1;
    }
  };
  const observer = new MutationObserver(record);
  const observed = new WeakSet();
  const watch = () => {
    for (const host of document.querySelectorAll(".zv-terminal")) {
      if (host.shadowRoot && !observed.has(host.shadowRoot)) {
        observed.add(host.shadowRoot);
        observer.observe(host.shadowRoot, { subtree: true, childList: true, characterData: true, attributes: true });
      }
    }
  };
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  window.__zvIdle = {
    reset() {
      watch();
      state.calls = {};
      state.frames = 0;
      state.timers = 0;
      state.changes = {};
      state.started = performance.now();
    },
    take() {
      return { seconds: (performance.now() - state.started) / 1000, calls: state.calls, frames: state.frames, timers: state.timers, changes: state.changes };
    },
  };
}

// What the page and the window cost per second while nothing is typed.
async function idleWindow(seconds, unfocused = false) {
  if (unfocused) {
    // Nothing keeps the keyboard, so the editor's cursor neither shows nor blinks.
    await browser.waitUntil(
      () =>
        browser.execute(() => {
          document.activeElement?.blur();
          return document.activeElement === document.body && !document.getAnimations().some((a) => a.playState === "running");
        }),
      { timeout: 5000, interval: 100 },
    ).catch(() => console.log("  (an idle window without focus: the page kept the keyboard or an animation)"));
    await sleep(300);
  }
  await browser.execute(() => window.__zvIdle.reset());
  const ticks = () => {
    const f = readFileSync(`/proc/${programPid}/stat`, "latin1").split(") ")[1].split(" ");
    return Number(f[11]) + Number(f[12]);
  };
  const a = mainThreadSched();
  const webA = threadTicks(webPid);
  const programA = ticks();
  await sleep(seconds * 1000);
  const b = mainThreadSched();
  const webB = threadTicks(webPid);
  const programB = ticks();
  const page = await browser.execute(() => window.__zvIdle.take());
  const s = (b.at - a.at) / 1000;
  let web = 0;
  for (const [name, t] of webB) web += t - (webA.get(name) ?? t);
  return {
    mainRun: (b.run - a.run) / 1e6 / s,
    mainWait: (b.wait - a.wait) / 1e6 / s,
    web: (web * 10) / s,
    program: ((programB - programA) * 10) / s,
    calls: Object.fromEntries(Object.entries(page.calls).map(([k, n]) => [k, n / page.seconds])),
    frames: page.frames / page.seconds,
    timers: page.timers / page.seconds,
    changes: Object.fromEntries(Object.entries(page.changes).map(([k, n]) => [k, n / page.seconds])),
  };
}

function printIdle(label, windows) {
  if (!windows.length) return;
  const m = (f) => stats(windows.map(f));
  const callNames = [...new Set(windows.flatMap((w) => Object.keys(w.calls)))];
  const changeNames = [...new Set(windows.flatMap((w) => Object.keys(w.changes)))];
  const fmt = (st, digits = 1) => `${st.min.toFixed(digits)}/${st.median.toFixed(digits)}/${st.max.toFixed(digits)}`;
  console.log(
    `idle, ${label} (per second, min/median/max of ${windows.length} windows): page main thread ran ${fmt(m((w) => w.mainRun))} ms, waited ${fmt(m((w) => w.mainWait))} ms; ` +
      `web process ${fmt(m((w) => w.web), 0)} ms; window process ${fmt(m((w) => w.program), 0)} ms; frames asked ${fmt(m((w) => w.frames))}; timers set ${fmt(m((w) => w.timers))}`,
  );
  console.log(`  back-end calls: ${callNames.map((k) => `${k} ${fmt(m((w) => w.calls[k] ?? 0))}`).join(", ") || "none"}`);
  console.log(`  page changes outside the editor: ${changeNames.map((k) => `${k} ${fmt(m((w) => w.changes[k] ?? 0))}`).join(", ") || "none"}`);
}

// Launches `count` fake Claude Code agents in panes of their own, each once the last one runs.
async function launchAgents(count) {
  for (let i = 0; i < count; i++) {
    const before = await browser.execute(() => document.querySelectorAll('.zv-session[data-state="running"] .zv-terminal').length);
    if (!(await browser.execute(() => window.__zoltAutomation.runCommand("zolt.agent.launch.claude")))) throw new Error("the agent launch did not run");
    await browser.waitUntil(
      () => browser.execute((before) => document.querySelectorAll('.zv-session[data-state="running"] .zv-terminal').length > before, before),
      { timeout: 20000, interval: 50, timeoutMsg: `agent ${i + 1} did not start` },
    );
  }
}

// The editor beside twelve idle agent panes against the quiet editor, in interleaved rounds: each round
// types into the quiet editor (no pane open), launches twelve agents, lets them settle and types beside
// them, then closes them, so both sides share the round's load and the page's age. Before each typing
// run the page idles for a few seconds, measured: what the panes cost while nobody types.
async function besideIdleAgents({ inEditor, allQuiet, typing }) {
  const AGENTS = 12;
  const quiet = [];
  const beside = [];
  // Idle with the editor's focus (its cursor's blinking animation draws a frame each refresh) and
  // with nothing focused (no frames): the difference is what the frames cost.
  const idle = { quiet: [], agents: [], quietStill: [], agentsStill: [] };
  await browser.execute(installIdleCounters);
  const sampler = sampling ? startSampler(samplerGroups(), 2) : null;
  const openEditor = async () => {
    await browser.execute((path) => {
      document.querySelector(`.zv-explorer [data-path="${path}"]`).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    }, typing);
    await browser.waitUntil(
      () => browser.execute((path) => [...document.querySelectorAll(".zv-editor-pane")].some((p) => p.dataset.path === path && p.clientWidth > 0 && p.querySelector(".view-lines")), typing),
      { timeout: 20000, timeoutMsg: "the editor did not open" },
    );
  };
  await openEditor();
  const warm = stats(await inEditor(null));
  console.log(`agents' case: warm-up, 40 keys (not counted): median ${warm.median.toFixed(1)} ms, p95 ${warm.p95.toFixed(1)} ms, max ${warm.max.toFixed(1)} ms; load ${load()}`);
  let animations = [];
  for (let round = 0; round < ROUNDS; round++) {
    await sleep(2000);
    idle.quiet.push(await idleWindow(4));
    idle.quietStill.push(await idleWindow(4, true));
    quiet.push(...(await inEditor("quietAgents")));
    await launchAgents(AGENTS);
    await openEditor();
    const ids = await paneSessionIds(browser);
    await allQuiet(ids);
    await sleep(5000);
    animations = await browser.execute(() =>
      document.getAnimations().filter((a) => a.playState === "running").map((a) => {
        const el = a.effect?.target;
        const where = el ? `${el.tagName?.toLowerCase()}.${String(el.className?.baseVal ?? el.className ?? "").split(" ").filter(Boolean).join(".")}` : "?";
        return `${a.animationName ?? a.constructor.name} on ${where}${el?.getRootNode() instanceof ShadowRoot ? " (in a pane)" : ""}`;
      }),
    );
    idle.agents.push(await idleWindow(4));
    idle.agentsStill.push(await idleWindow(4, true));
    beside.push(...(await inEditor("agents12")));
    await closeAllTerminals(browser);
    await openEditor();
  }
  const samples = sampler ? await sampler.stop() : null;
  const q = stats(quiet);
  const d = stats(beside);
  const line = (name, st, label) =>
    `${name}: median ${st.median.toFixed(1)} ms, p95 ${st.p95.toFixed(1)} ms, max ${st.max.toFixed(1)} ms (n=${st.n}; max per round ${roundMax[label].map((v) => v.toFixed(0)).join("/")}${mainThreadLine(label)})`;
  console.log(line("keystroke to paint, quiet editor (the agents' rounds, no pane open)", q, "quietAgents"));
  console.log(
    `${line(`keystroke to paint, editor beside ${AGENTS} idle agent panes (interleaved with the quiet editor)`, d, "agents12")}; p95 ratio to quiet ${(d.p95 / q.p95).toFixed(2)} (aim <= 1.2), median ratio ${(d.median / q.median).toFixed(2)}, max ${d.max.toFixed(1)} ms (aim < 50 ms; the quiet editor's own ${q.max.toFixed(1)}); load ${load()}`,
  );
  const qp = stats(keyPaints.quietAgents);
  const dp = stats(keyPaints.agents12);
  console.log(
    `  the same keys to the end of the frame that drew them (the lines above end at the next frame's callback, up to a frame and whatever work the page has then later): ` +
      `quiet median ${qp.median.toFixed(1)} / p95 ${qp.p95.toFixed(1)} / max ${qp.max.toFixed(1)} ms; beside the agents median ${dp.median.toFixed(1)} / p95 ${dp.p95.toFixed(1)} / max ${dp.max.toFixed(1)} ms; ` +
      `p95 ratio ${(dp.p95 / qp.p95).toFixed(2)} (aim <= 1.2), median ratio ${(dp.median / qp.median).toFixed(2)}, max ${dp.max.toFixed(1)} ms (aim < 50 ms)`,
  );
  console.log(
    `  keys timed from the page's first listener because their platform time stamp read later than the page's clock: quiet ${stampLate.quietAgents ?? 0} of ${q.n}, beside the agents ${stampLate.agents12 ?? 0} of ${d.n}`,
  );
  console.log(`running animations beside the ${AGENTS} idle agent panes (the editor focused): ${animations.length ? animations.join(", ") : "none"}`);
  printIdle("no pane open, the editor focused (its cursor blinking)", idle.quiet);
  printIdle(`${AGENTS} idle agent panes, the editor focused (its cursor blinking)`, idle.agents);
  printIdle("no pane open, nothing focused", idle.quietStill);
  printIdle(`${AGENTS} idle agent panes, nothing focused`, idle.agentsStill);
  if (samples) {
    printKeyParts("quiet editor", keySpans.quietAgents, samples);
    printKeyParts(`beside ${AGENTS} idle agents`, keySpans.agents12, samples);
  }
  if (breakdown) {
    printBreakdown("quiet editor (agents' rounds)", breakdowns.quietAgents);
    printBreakdown(`beside ${AGENTS} idle agents`, breakdowns.agents12);
  }
}

const program = await startProgram();
const browser = program.browser;

try {
  await waitForPage(browser);
  await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: gpu });
  // A shell without start-up files: a slow profile would leave the flood unstarted while typing is timed.
  await pageInvoke(browser, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
  await pageInvoke(browser, "settings_set_user", { key: "agents.claudeView", value: "terminal" });
  await applyBenchSettings(browser);
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await pageInvoke(browser, "plugin:event|emit", { event: "app-open-path", payload: root });
  await (await browser.$(`.zv-explorer [data-path="${join(root, TYPING_FILE)}"]`)).waitForExist({ timeout: 20000 });
  const pids = findWebProcess(program.dataDir);
  programPid = pids.program;
  webPid = pids.web;
  console.log(`terminal panes (renderer setting "${gpu}"), ${ROUNDS} rounds, load average at start ${load()}`);

  // 1. Web-process memory with idle panes.
  if (parts.has("memory")) {
    const counts = [0, 1, 5, 12, 20];
    const pss = Object.fromEntries(counts.map((c) => [c, []]));
    const own = Object.fromEntries(counts.map((c) => [c, []]));
    const perPane = [];
    const perPaneWhole = [];
    const perPaneAt12 = [];
    const backEnd = [];
    const bothPerPane = [];
    let idle = null;
    for (let round = 0; round < ROUNDS; round++) {
      let open = 0;
      let zero = 0;
      let zeroWhole = 0;
      let zeroBack = 0;
      for (const count of counts) {
        await openTerminals(browser, count - open);
        open = count;
        const reading = await settledPss(pids.web);
        const value = reading.own;
        const back = pssMiB(pids.program);
        pss[count].push(reading.pss);
        own[count].push(value);
        if (count === 0) {
          zero = value;
          zeroWhole = reading.pss;
          zeroBack = back;
        }
        if (count === 20 && round === 0 && IDLE_SECONDS > 0) {
          // The page's script engine collects what opening the panes left behind on a timer of its own,
          // often 15-50 s after the last burst of work but not always within the minute; until then the
          // heap holds ~1 MiB per pane of garbage.
          await sleep(IDLE_SECONDS * 1000);
          const later = await settledPss(pids.web);
          idle = { own: later.own - zero, whole: later.pss - zeroWhole };
        }
        if (count === 12) perPaneAt12.push((value - zero) / 12);
        if (count === 20) {
          perPane.push((value - zero) / 20);
          perPaneWhole.push((reading.pss - zeroWhole) / 20);
          backEnd.push(back);
          bothPerPane.push((value - zero + back - zeroBack) / 20);
        }
      }
      await closeAllTerminals(browser);
  }
  for (const count of counts) {
    console.log(`web process PSS with ${String(count).padStart(2)} idle terminal panes: ${span(stats(pss[count]), "MiB")}; of it its own pages ${span(stats(own[count]), "MiB")}`);
  }
  console.log("(per pane below: the web process's own pages, anonymous and shared memory, without its share of the libraries)");
  const at12 = stats(perPaneAt12);
  console.log(`web process PSS per idle terminal pane at 12 panes, on a fresh page (round 1): ${perPaneAt12[0].toFixed(2)} MiB (aim <= 3 MiB; ratio to aim ${(perPaneAt12[0] / 3).toFixed(2)}); all rounds ${span(at12, "MiB", 2)}`);
  // Later rounds reuse what the closed panes of the round before left with the allocators, so only the
  // first round shows what twenty panes cost a page that never had them: that is the headline.
  console.log(`web process PSS per idle terminal pane, on a fresh page (round 1, no panes before): ${perPane[0].toFixed(2)} MiB (aim <= 3 MiB; ratio to aim ${(perPane[0] / 3).toFixed(2)})`);
  if (perPane.length > 1) {
    const later = stats(perPane.slice(1));
    console.log(`  beside it, rounds 2-${perPane.length} on a page that already had panes (not a fresh page): ${span(later, "MiB", 2)} (median ratio to aim ${(later.median / 3).toFixed(2)})`);
  }
  if (idle !== null) {
    console.log(`  round 1 again after ${IDLE_SECONDS} s idle (the engine's own collection): ${(idle.own / 20).toFixed(2)} MiB per pane (ratio to aim ${(idle.own / 20 / 3).toFixed(2)})`);
    console.log(`  the whole PSS per pane (with the libraries' share): round 1 ${perPaneWhole[0].toFixed(2)}, all rounds ${span(stats(perPaneWhole), "MiB", 2)}; round 1 after the idle spell ${(idle.whole / 20).toFixed(2)}`);
  }
  console.log(`(back end PSS with 20 panes: ${span(stats(backEnd), "MiB")}); load ${load()}`);
  console.log(`web process and back end together, per idle terminal pane: ${span(stats(bothPerPane), "MiB", 2)}`);
  }

  // 2. Keystroke to paint: a bare textarea, the editor quiet, the editor beside a flooding terminal.
  if (parts.has("typing") || parts.has("agents")) {
    const typing = join(root, TYPING_FILE);
    await browser.execute((path) => {
      document.querySelector(`.zv-explorer [data-path="${path}"]`).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    }, typing);
    await browser.waitUntil(
      () => browser.execute((path) => !!document.querySelector(`.zv-editor-pane[data-path="${path}"] .view-lines`), typing),
      { timeout: 20000, timeoutMsg: "the editor did not open" },
    );
    await browser.execute(() => {
      window.__zvLatencies = [];
      let pending = null;
      // From when the window had the key (a keyboard event's time stamp is the platform event's), so
      // that a page too busy to look at its input shows in the figure.
      // Only typed characters count: the Ctrl+End that puts the caret at the end before each run
      // changes no line, and counted as the start of the first letter's wait it added the time the
      // harness took between the two keys (one key per run, 4x the p95) to that letter.
      const mark = (event) => {
        if (pending !== null) return;
        if (event.type === "keydown" && (event.key.length !== 1 || event.ctrlKey || event.altKey || event.metaKey)) return;
        const now = performance.now();
        const stamped = event.type === "keydown" && event.timeStamp > 0;
        // WebKit's time stamp of a key (the X server's time, turned into the page's clock) may read
        // later than the page's own clock at the first listener; such a key is timed from the listener.
        if (stamped && event.timeStamp > now) window.__zvStampLate += 1;
        pending = stamped && event.timeStamp <= now ? event.timeStamp : now;
      };
      // A task posted from inside a frame runs once that frame has been drawn: when the key's lines
      // were painted. The next frame's callback, which the figures used to end at, comes up to a frame
      // later, and later still behind whatever work the page has then; both are kept.
      const afterThisFrame = (step) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => step();
        channel.port2.postMessage(0);
      };
      const painted = (inFrame) => {
        if (pending === null) return;
        const start = pending;
        pending = null;
        const whenDrawn = (painted) => {
          requestAnimationFrame(() => {
            const end = performance.now();
            window.__zvLatencies.push(end - start);
            window.__zvPaints.push(painted - start);
            // Wall-clock spans, to be laid beside the processor samples taken outside the page.
            window.__zvSpans.push([performance.timeOrigin + start, performance.timeOrigin + end]);
          });
        };
        if (inFrame) afterThisFrame(() => whenDrawn(performance.now()));
        else requestAnimationFrame(() => afterThisFrame(() => whenDrawn(performance.now())));
      };
      for (const type of ["keydown", "beforeinput", "input"]) document.addEventListener(type, mark, { capture: true });
      window.__zvSpans = [];
      window.__zvPaints = [];
      window.__zvStampLate = 0;
      window.__zvLatencyReset = () => {
        pending = null;
        window.__zvLatencies = [];
        window.__zvSpans = [];
        window.__zvPaints = [];
        window.__zvStampLate = 0;
      };
      // The bare textarea shows its text by itself; its input event is when the page has it.
      const bare = document.createElement("textarea");
      bare.id = "zv-bench-bare";
      bare.style.cssText = "position:fixed;right:8px;bottom:40px;width:240px;height:60px;z-index:99999";
      bare.addEventListener("input", () => painted(false));
      document.body.append(bare);
      // The editor shows a keystroke once its lines change.
      new MutationObserver((records) => {
        if (records.some((r) => (r.target instanceof Element ? r.target : r.target.parentElement)?.closest(".view-lines"))) painted(true);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    if (breakdown) await browser.execute(installBreakdown);
    // Real X key presses (the driver's own keys arrive another way and drop doubled letters).
    const typeKeys = async (count, label) => {
      await browser.execute(() => {
        window.__zvLatencyReset();
        window.__zvBreakdown?.reset();
      });
      const sched = mainThreadSched();
      for (let i = 0; i < count; i++) {
        press(String.fromCharCode(97 + (i % 26)));
        await sleep(30);
      }
      await sleep(300);
      if (breakdown && label) breakdowns[label].push(await browser.execute(() => window.__zvBreakdown.take()));
      const latencies = await browser.execute(() => window.__zvLatencies);
      if (label) (roundMax[label] ??= []).push(Math.max(...latencies));
      if (label) {
        const { spans, paints, late } = await browser.execute(() => ({ spans: window.__zvSpans, paints: window.__zvPaints, late: window.__zvStampLate }));
        (keySpans[label] ??= []).push(...spans);
        (keyPaints[label] ??= []).push(...paints);
        stampLate[label] = (stampLate[label] ?? 0) + late;
      }
      if (label && sched) {
        const after = mainThreadSched();
        const seconds = (after.at - sched.at) / 1000;
        const entry = (mainThread[label] ??= { run: 0, wait: 0, seconds: 0 });
        entry.run += (after.run - sched.run) / 1e9;
        entry.wait += (after.wait - sched.wait) / 1e9;
        entry.seconds += seconds;
      }
      return latencies;
    };
    // Idle means quiet: after a Ctrl+C the back end still works through what the flood left queued,
    // and agents just started still draw their banners.
    const allQuiet = async (ids) => {
      await browser.waitUntil(
        async () => (await pageInvoke(browser, "terminal_list", {})).value.filter((t) => ids.includes(t.id)).every((t) => (t.lastOutputMs ?? 0) < Date.now() - 1000),
        { timeout: 60000, interval: 250, timeoutMsg: "the terminals did not go quiet" },
      );
    };
    // The keyboard goes where the page puts it: the element itself is focused, not clicked at, since
    // the layout decides what lies on top of it.
    const focusOn = async (what, find) => {
      focusWindow();
      await browser.waitUntil(() => browser.execute(find, typing), { timeout: 10000, interval: 100, timeoutMsg: `${what} did not take the keyboard` });
    };
    const inTextarea = async () => {
      await focusOn("the bare textarea", () => {
        const bare = document.getElementById("zv-bench-bare");
        bare.focus();
        return document.activeElement === bare;
      });
      return typeKeys(40, "bare");
    };
    const inEditor = async (label) => {
      await focusOn("the editor", (path) => {
        const pane = [...document.querySelectorAll(".zv-editor-pane")].find((p) => p.dataset.path === path && p.clientWidth > 0);
        pane?.querySelector(".monaco-editor textarea, .monaco-editor .native-edit-context")?.focus();
        return !!document.activeElement?.closest(".monaco-editor");
      });
      // Every run types into the same text: the file emptied first. Typed on after the last run, the
      // line grew by 40 letters a run, and the cases measured last (the twenty shells) typed into a
      // line of 400-500 letters, with the runs before offered as completions, where the first cases
      // typed into a short one: a case's figure depended on its place in the bench.
      press("ctrl+a", "BackSpace");
      return typeKeys(40, label);
    };

    if (parts.has("agents")) await besideIdleAgents({ inEditor, allQuiet, typing });
    if (parts.has("typing")) {
    // The flooding terminal opens beside the editor and stays open; the flood starts and stops per round.
    await openTerminals(browser, 1);
    const [floodId] = await paneSessionIds(browser);
    await browser.execute((path) => {
      document.querySelector(`.zv-explorer [data-path="${path}"]`).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    }, typing);
    const shownRenderer = await (await browser.$(`.zv-terminal[data-session-id="${floodId}"]`)).getAttribute("data-renderer");
    let floodRenderer = shownRenderer;
    const bare = [];
    const quiet = [];
    const flooding = [];
    // The first keys into the freshly opened file pay for the editor's own start: the script engine
    // compiling its typing path and the language worker's first completions (a key up to 90-120 ms).
    // They are typed once before the rounds and printed apart, so that no case's first round carries them.
    const warmup = stats(await inEditor(null));
    console.log(`warm-up, the first 40 keys into the freshly opened editor (not counted): median ${warmup.median.toFixed(1)} ms, p95 ${warmup.p95.toFixed(1)} ms, max ${warmup.max.toFixed(1)} ms`);
    for (let round = 0; round < ROUNDS; round++) {
      bare.push(...(await inTextarea()));
      quiet.push(...(await inEditor("quiet")));
      if (twentyOnly) continue;
      await typeInto(browser, floodId, "yes 'the terminal prints as fast as it can, line after line after line'\r");
      await browser.waitUntil(
        async () => (JSON.stringify((await pageInvoke(browser, "terminal_screen", { id: floodId })).value).match(/line after line/g) ?? []).length > 3,
        { timeout: 20000, timeoutMsg: "the terminal does not print the flood" },
      );
      await sleep(1000);
      flooding.push(...(await inEditor("flooding")));
      // What the pane drew the flood with while the editor had the keyboard ("light": the back end's screen).
      floodRenderer = await (await browser.$(`.zv-terminal[data-session-id="${floodId}"]`)).getAttribute("data-renderer");
      await typeInto(browser, floodId, "\x03");
      await sleep(1500);
  }
    // The same flood beside eleven agent panes: twelve panes on the canvas, one of them flooding.
    if (!twentyOnly) await launchAgents(AGENT_PANES);
    const panes = await browser.execute(() => document.querySelectorAll(".zv-terminal").length);
    // The agents print their banners and prompts, then idle as agents waiting for the user do. The
    // page settles after eleven launches (the grid tidied, the panes gone light, the script engine
    // compiling what the launches ran first): 3 s after the last launch the first round's keys were
    // up to 57-80 ms where the later rounds' were 21-49, the same agents idle in each.
    const besideIds = await paneSessionIds(browser);
    await allQuiet(besideIds);
    if (!twentyOnly) await sleep(5000);
    // What keeps drawing on its own beside idle agents: every running animation forces frames.
    const animations = await browser.execute(() =>
      document.getAnimations().filter((a) => a.playState === "running").map((a) => {
        const el = a.effect?.target;
        const where = el ? `${el.tagName?.toLowerCase()}.${String(el.className?.baseVal ?? el.className ?? "").split(" ").filter(Boolean).join(".")}` : "?";
        return `${a.animationName ?? a.constructor.name} on ${where}${el?.getRootNode() instanceof ShadowRoot ? " (in a pane)" : ""}`;
      }),
    );
    console.log(`running animations beside ${AGENT_PANES + 1} idle panes (the editor not yet focused): ${animations.length ? animations.join(", ") : "none"}`);
    const crowded = [];
    // The same editor beside the twelve panes with none flooding: what the panes cost by being there,
    // apart from what the flood costs.
    const beside = [];
    for (let round = 0; round < (twentyOnly ? 0 : ROUNDS); round++) {
      // Idle agents: their start, or the flood before, has been drawn.
      await allQuiet(besideIds);
      beside.push(...(await inEditor("beside")));
      await typeInto(browser, floodId, "yes 'the terminal prints as fast as it can, line after line after line'\r");
      await browser.waitUntil(
        async () => (JSON.stringify((await pageInvoke(browser, "terminal_screen", { id: floodId })).value).match(/line after line/g) ?? []).length > 3,
        { timeout: 20000, timeoutMsg: "the terminal does not print the flood" },
      );
      await sleep(1000);
      crowded.push(...(await inEditor("crowded")));
      await typeInto(browser, floodId, "\x03");
      await sleep(1500);
    }
  const b = stats(bare);
  const q = stats(quiet);
  const f = stats(flooding);
  const c = stats(crowded);
  const line = (name, s, label) =>
    `${name}: median ${s.median.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms, max ${s.max.toFixed(1)} ms (n=${s.n}${label && roundMax[label] ? `; max per round ${roundMax[label].map((m) => m.toFixed(0)).join("/")}` : ""}${label ? mainThreadLine(label) : ""})`;
  console.log(line("keystroke to paint, bare textarea", b, "bare"));
  console.log(`${line("keystroke to paint, editor quiet", q, "quiet")}; ratio to the bare textarea: median ${(q.median / b.median).toFixed(2)}, p95 ${(q.p95 / b.p95).toFixed(2)}`);
  if (!twentyOnly) {
  console.log(
    `${line(`keystroke to paint, editor while a terminal (${shownRenderer}, during the flood ${floodRenderer}) floods`, f, "flooding")}; p95 ratio to quiet ${(f.p95 / q.p95).toFixed(2)} (aim <= 1.3), max ${f.max.toFixed(1)} ms (aim < 100 ms); load ${load()}`,
  );
  const d = stats(beside);
  console.log(
    `${line(`keystroke to paint, editor beside ${panes} idle terminal panes (${AGENT_PANES} agents), none flooding`, d, "beside")}; p95 ratio to quiet ${(d.p95 / q.p95).toFixed(2)} (aim <= 1.2), max ${d.max.toFixed(1)} ms (aim < 50 ms); its rounds follow the quiet editor's rather than alternate with them, each 1.5 s after a flood: the agents' case (ZOLT_BENCH_PARTS=agents) interleaves them`,
  );
  console.log(
    `${line(`keystroke to paint, editor while one of ${panes} terminal panes (${AGENT_PANES} agents) floods`, c, "crowded")}; p95 ratio to quiet ${(c.p95 / q.p95).toFixed(2)} (aim <= 1.3), max ${c.max.toFixed(1)} ms (aim < 100 ms); load ${load()}`,
  );
  }
  await closeAllTerminals(browser);

    // Twenty shells beside the editor, as users run them: rounds of the twenty idle and of all twenty
    // flooding, interleaved.
    await openTerminals(browser, FLOOD_PANES);
    const shells = await paneSessionIds(browser);
    await browser.execute((path) => {
      document.querySelector(`.zv-explorer [data-path="${path}"]`).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    }, typing);
    const idle20 = [];
    const flood20 = [];
    // The processor time of the program's and the web process's busiest threads while all twenty flood.
    const threadTimes = [];
    const floodCost = [];
    let panesSeen = "";
    for (let round = 0; round < ROUNDS; round++) {
      await allQuiet(shells);
      idle20.push(...(await inEditor("idle20")));
      for (const id of shells) await typeInto(browser, id, "yes 'every shell prints as fast as it can'\r");
      for (const id of shells) {
        await browser.waitUntil(async () => ((await pageInvoke(browser, "terminal_list", {})).value.find((t) => t.id === id)?.lastOutputMs ?? 0) > Date.now() - 500, {
          timeout: 20000,
          timeoutMsg: `shell ${id} does not flood`,
        });
      }
      await sleep(1000);
      const floodPids = (await pageInvoke(browser, "terminal_list", {})).value.filter((t) => shells.includes(t.id)).flatMap((t) => childrenOf(t.pid));
      const floodTicks = () => floodPids.reduce((sum, pid) => sum + (processTicks(pid)?.ticks ?? 0), 0);
      const before = { program: threadTicks(pids.program), web: threadTicks(pids.web), at: Date.now(), floods: floodTicks(), kworkers: kworkerTicks() };
      flood20.push(...(await inEditor("flood20")));
      const after = { program: threadTicks(pids.program), web: threadTicks(pids.web), at: Date.now(), floods: floodTicks(), kworkers: kworkerTicks() };
      threadTimes.push(busiestThreads(before, after));
      const seconds = (after.at - before.at) / 1000;
      // Waiting ("S") is how a program held by its terminal's flow control shows.
      const waiting = floodPids.filter((pid) => processTicks(pid)?.state === "S").length;
      floodCost.push(`${((after.floods - before.floods) / 100 / seconds).toFixed(2)} cores for the ${floodPids.length} flooding programs (${waiting} waiting on their terminal at the end), ${((after.kworkers - before.kworkers) / 100 / seconds).toFixed(2)} for the kernel's workers`);
      if (round === 0) {
        panesSeen = await browser.execute(() => {
          const counts = {};
          for (const el of document.querySelectorAll(".zv-terminal")) {
            const box = el.getBoundingClientRect();
            const key = `${box.width >= 8 && box.height >= 8 ? "shown" : "hidden"} ${el.getAttribute("data-renderer") ?? "?"}`;
            counts[key] = (counts[key] ?? 0) + 1;
          }
          return Object.entries(counts).map(([k, n]) => `${n} ${k}`).join(", ");
        });
      }
      for (const id of shells) await typeInto(browser, id, "\x03");
      await sleep(1500);
    }
    const i20 = stats(idle20);
    const f20 = stats(flood20);
    console.log(`${line(`keystroke to paint, editor beside ${shells.length} idle shells`, i20, "idle20")}; p95 ratio to quiet ${(i20.p95 / q.p95).toFixed(2)}`);
    // The peer is the same twenty shells idle, in the rounds between: the two sides differ only in the
    // flood. The quiet editor (one idle shell, earlier rounds) is printed beside it.
    console.log(
      `${line(`keystroke to paint, editor while all ${shells.length} shells flood`, f20, "flood20")}; p95 ratio to the same shells idle ${(f20.p95 / i20.p95).toFixed(2)} (aim <= 1.5), median ratio ${(f20.median / i20.median).toFixed(2)}; to the quiet editor ${(f20.p95 / q.p95).toFixed(2)}; max ${f20.max.toFixed(1)} ms (aim < 150 ms); load ${load()}`,
    );
    console.log(`  busiest threads during the flood (share of a core): ${threadTimes[threadTimes.length - 1]}`);
    console.log(`  the panes during the flood (first round): ${panesSeen}`);
    // The program's environment is the bench's (startProgram passes it on).
    console.log(
      `  rule in effect: ${process.env.ZOLT_TERMINAL_PACE === "full" ? "every terminal read at the full rate (ZOLT_TERMINAL_PACE=full)" : "a flood nobody watches live (hidden pane, or light pane while the user types elsewhere) read at a bounded rate"}`,
    );
    console.log(`  what the floods cost per round: ${floodCost.join("; ")}`);
  if (breakdown) for (const label of Object.keys(breakdowns)) printBreakdown(label, breakdowns[label]);
  await closeAllTerminals(browser);
    }
  }

  // 3. 50 MB into one of twenty open panes.
  if (parts.has("flood")) {
    await openTerminals(browser, 20);
    const lags = [];
    let floodRenderer = "";
    for (let round = 0; round < ROUNDS; round++) {
      // A pane whose rows the bench can read: one showing the back end's screen, as most of twenty
      // do (nobody works in them), else one drawing with the DOM renderer.
      const { target, renderer } = await browser.execute(() => {
        for (const kind of ["light", "dom"]) {
          const panes = [...document.querySelectorAll(`.zv-terminal[data-renderer="${kind}"]`)];
          if (panes.length) return { target: Number(panes[panes.length - 1].dataset.sessionId), renderer: kind };
        }
        return { target: NaN, renderer: "" };
      });
      if (!Number.isFinite(target)) throw new Error("no terminal pane shows rows the bench can read");
      floodRenderer = renderer;
      // Short enough for one row of the narrowest pane (twenty panes beside an open editor are ten
      // columns wide); a wrapped marker would never match a row.
      const marker = `E${round}-$((40+2))`;
      const shown = `E${round}-42`;
      await browser.execute((id, shown) => {
        window.__zvDrawn = null;
        const el = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
        const observer = new MutationObserver(() => {
          if (![...(el.shadowRoot ?? el).querySelectorAll(".xterm-rows > div, .zv-light-rows > div")].some((r) => r.textContent.trim() === shown)) return;
          observer.disconnect();
          requestAnimationFrame(() => (window.__zvDrawn = performance.timeOrigin + performance.now()));
        });
        observer.observe(el.shadowRoot ?? el, { subtree: true, childList: true, characterData: true });
      }, target, shown);
      // 50 MB is no whole number of 120-column lines: the marker goes on a line of its own (it fits a
      // narrow pane), or it would follow the last partial line and be wrapped apart.
      await typeInto(browser, target, `head -c 50000000 /dev/zero | tr '\\0' 'x' | fold -w 120; echo; echo ${marker}\r`);
      const began = Date.now();
      await browser
        .waitUntil(async () => JSON.stringify((await pageInvoke(browser, "terminal_screen", { id: target })).value).includes(shown), {
          timeout: 300000,
          interval: 100,
        })
        .catch(async () => {
          // What the terminal was doing says whether the command never ran or never ended.
          const record = (await pageInvoke(browser, "terminal_list", {})).value.find((t) => t.id === target);
          const screen = JSON.stringify((await pageInvoke(browser, "terminal_screen", { id: target })).value).slice(-600);
          throw new Error(`the back end never printed the end of the 50 MB; terminal ${JSON.stringify(record)}; screen ends ${screen}`);
        });
      await browser.waitUntil(async () => (await browser.execute(() => window.__zvDrawn)) !== null, {
        timeout: 120000,
        interval: 50,
        timeoutMsg: "the pane never drew the last line",
      });
      const drawn = await browser.execute(() => window.__zvDrawn);
      const list = (await pageInvoke(browser, "terminal_list", {})).value;
      const lastOutput = list.find((t) => t.id === target).lastOutputMs;
      lags.push(Math.max(0, drawn - lastOutput));
      console.log(`  round ${round + 1}: 50 MB printed in ${((lastOutput - began) / 1000).toFixed(1)} s; last line drawn ${(drawn - lastOutput).toFixed(0)} ms after the back end had it`);
      await pageInvoke(browser, "terminal_write", { id: target, data: "clear\r" });
      await sleep(1000);
  }
  const l = stats(lags);
  console.log(`50 MB into one of 20 panes (${floodRenderer}), back end's last output to last line drawn: ${span(l, "ms", 0)} (aim < 1000 ms; median ratio to aim ${(l.median / 1000).toFixed(2)}); load ${load()}`);
  await closeAllTerminals(browser);
  }
} finally {
  await program.stop();
  rmSync(root, { recursive: true, force: true });
}
