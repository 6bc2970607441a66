// Where a slow keystroke's time went outside the page's own callbacks: a worker thread reads, every
// millisecond, how long chosen threads have run and waited for a processor so far
// (/proc/PID/task/TID/schedstat). The bench's own thread blocks in every key press (xdotool runs
// synchronously), so the sampling has a thread of its own. Times are wall-clock milliseconds, as the
// page's `performance.timeOrigin + timeStamp` are.
import { Worker } from "node:worker_threads";

const body = `
const { parentPort, workerData } = require("node:worker_threads");
const { readFileSync, readdirSync } = require("node:fs");
const { groups, everyMs } = workerData;
// Thread lists are read again now and then: the web process starts and ends helper threads.
let tids = new Map();
function listThreads() {
  tids = new Map();
  for (const g of groups) {
    let names;
    try {
      names = readdirSync("/proc/" + g.pid + "/task");
    } catch {
      continue;
    }
    for (const tid of names) {
      let comm = "";
      try {
        comm = readFileSync("/proc/" + g.pid + "/task/" + tid + "/comm", "latin1").trim();
      } catch {
        continue;
      }
      for (const part of g.parts) {
        const main = part.main === true;
        if (main ? tid === String(g.pid) : !main && new RegExp(part.match).test(comm) && tid !== String(g.pid)) {
          tids.set(g.pid + "/" + tid, part.name);
          break;
        }
      }
    }
  }
}
const samples = [];
let stop = false;
parentPort.on("message", (m) => {
  if (m === "stop") stop = true;
});
const shared = new Int32Array(new SharedArrayBuffer(4));
let n = 0;
function tick() {
  if (n++ % 500 === 0) listThreads();
  const totals = {};
  for (const [key, name] of tids) {
    try {
      const [run, wait] = readFileSync("/proc/" + key.replace("/", "/task/") + "/schedstat", "latin1").split(" ").map(Number);
      const t = (totals[name] ??= { run: 0, wait: 0 });
      t.run += run;
      t.wait += wait;
    } catch {
      // ended meanwhile
    }
  }
  samples.push({ at: performance.timeOrigin + performance.now(), totals });
}
function loop() {
  while (!stop && samples.length < 2000000) {
    tick();
    Atomics.wait(shared, 0, 0, everyMs);
    // Messages are only seen between turns of the event loop.
    if (n % 50 === 0) return setImmediate(loop);
  }
  parentPort.postMessage(samples);
}
loop();
`;

// groups: [{ pid, parts: [{ name, main: true } | { name, match: "regexp on the thread's name" }] }]
export function startSampler(groups, everyMs = 1) {
  const worker = new Worker(body, { eval: true, workerData: { groups, everyMs } });
  const done = new Promise((resolve, reject) => {
    worker.once("message", resolve);
    worker.once("error", reject);
  });
  return {
    async stop() {
      worker.postMessage("stop");
      const samples = await done;
      await worker.terminate();
      return samples;
    },
  };
}

// What each part ran and waited (ms) between two wall-clock times, from the samples around them.
export function between(samples, from, to) {
  const at = (t) => {
    let lo = 0;
    let hi = samples.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (samples[mid].at <= t) lo = mid;
      else hi = mid - 1;
    }
    return samples[lo];
  };
  const a = at(from);
  const b = at(to);
  const out = {};
  for (const [name, t] of Object.entries(b.totals)) {
    const s = a.totals[name] ?? { run: t.run, wait: t.wait };
    out[name] = { run: (t.run - s.run) / 1e6, wait: (t.wait - s.wait) / 1e6 };
  }
  return out;
}
