// Going to a file in a 100,000-file workspace, in the real window with real key presses:
//  - the file listing's own time (from asking for the listing to the first rows drawn from it; the part
//    until the index was ready is printed beside it), beside `fdfind` listing the same tree (the peer),
//    as a ratio;
//  - keystroke to updated list: from the key event to the next frame after the list shows the new
//    text's matches; median, p95 and max per round, interleaved rounds (5), with the load average.
// Run: bash bench/ui/run [path-to-zoltmirva] quick_open   (Xvfb, WebKitWebDriver and xdotool, like the e2e tests)
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { startProgram, withTimeout } from "../../tests/e2e/harness.mjs";
import { openFolder, waitForPage } from "../../tests/e2e/views.mjs";

const FILES = 100_000;
const ROUNDS = 5;
const QUERIES = ["widget", "srcmod", "handler4", "zzq"];

const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-quickopen-")));
const words = ["core", "net", "ui", "store", "model", "view", "util", "test", "docs", "api"];
let made = 0;
for (let a = 0; made < FILES; a++) {
  for (let b = 0; b < 10 && made < FILES; b++) {
    const folder = join(root, `src${a}`, words[b], `mod${(a * 7 + b) % 50}`);
    mkdirSync(folder, { recursive: true });
    for (let c = 0; c < 100 && made < FILES; c++, made++) {
      const name = c % 17 === 0 ? `widget_${made}.ts` : c % 5 === 0 ? `handler${made}.rs` : `${words[c % 10]}_${made}.txt`;
      writeFileSync(join(folder, name), "");
    }
  }
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, min: sorted[0], median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}
const ms = (v) => `${v.toFixed(1)} ms`;
const load = () => loadavg().map((l) => l.toFixed(2)).join(" ");

function fdTime() {
  const start = process.hrtime.bigint();
  const out = spawnSync("fdfind", ["--type", "f", "--hidden", "--exclude", ".git", ".", root], { maxBuffer: 64 << 20 });
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  if (out.status !== 0) throw new Error("fdfind failed");
  return took;
}

const program = await startProgram();
const browser = program.browser;
const press = (...keys) => execFileSync("xdotool", ["key", "--delay", "0", ...keys]);

try {
  await waitForPage(browser);
  await openFolder(browser, root);
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "ZOLTMIRVA"], { encoding: "utf8" }).trim().split("\n");
  execFileSync("xdotool", ["windowfocus", "--sync", ids[ids.length - 1]]);

  // Timing hooks in the page: the key event starts a measurement; the list's data-query turning into the
  // input's new text (and a frame after it) ends it.
  await browser.execute(() => {
    window.__qoStart = null;
    window.__qoTimes = [];
    document.addEventListener("keydown", () => (window.__qoStart = performance.now()), { capture: true });
    new MutationObserver(() => {
      const list = document.querySelector(".palette-list");
      const input = document.querySelector(".palette-input");
      if (window.__qoStart === null || !list || !input || list.dataset.query !== input.value) return;
      const start = window.__qoStart;
      window.__qoStart = null;
      requestAnimationFrame(() => window.__qoTimes.push(performance.now() - start));
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-query"], childList: true });
  });

  let lastListMs = null;
  const listed = [];
  const peer = [];
  const typing = [];
  for (let round = 0; round < ROUNDS; round++) {
    // The listing: a file changed, so the palette lists the folder again.
    writeFileSync(join(root, `touch_${round}.txt`), "");
    await new Promise((r) => setTimeout(r, 600));
    await browser.execute(() =>
      window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyP", key: "p", ctrlKey: true, bubbles: true, cancelable: true })),
    );
    // The palette shows the names in hand at once and lists the folder again behind them.
    let opened = null;
    await browser.waitUntil(
      async () => {
        const now = await browser.execute(() => document.querySelector(".palette-list")?.dataset.listMs ?? null);
        if (now === null || (round > 0 && now === lastListMs)) return false;
        opened = Number(now);
        return true;
      },
      { timeout: 120000, interval: 20, timeoutMsg: "the file list did not load" },
    );
    lastListMs = opened.toFixed(1);
    listed.push(opened);
    const indexMs = await browser.execute(() => document.querySelector(".palette-list")?.dataset.indexMs ?? "?");
    peer.push(fdTime());

    // Once the listing is in hand, the first open lists the cached names: wait until they show.
    await browser.waitUntil(() => browser.execute(() => document.activeElement?.classList.contains("palette-input")), { timeout: 20000 });
    await browser.waitUntil(
      () => browser.execute(() => Number(document.querySelector(".palette-list")?.dataset.count) > 0),
      { timeout: 60000, timeoutMsg: "the file list did not load" },
    );
    await browser.execute(() => (window.__qoTimes = []));
    for (const query of QUERIES) {
      for (const ch of query) {
        press(ch);
        await new Promise((r) => setTimeout(r, 40));
      }
      for (let i = 0; i < query.length; i++) {
        press("BackSpace");
        await new Promise((r) => setTimeout(r, 40));
      }
    }
    await new Promise((r) => setTimeout(r, 300));
    const times = await browser.execute(() => window.__qoTimes);
    if (!times.length) throw new Error("no keystroke updated the list");
    typing.push(...times);
    const s = stats(times);
    console.log(
      `round ${round + 1}: listing ${ms(opened)} (index ready at ${indexMs} ms; fdfind ${ms(peer[peer.length - 1])}); keystroke to list: median ${ms(s.median)}, p95 ${ms(s.p95)}, max ${ms(s.max)} (n=${s.n}); load ${load()}`,
    );
    press("Escape");
    await new Promise((r) => setTimeout(r, 300));
  }
  const l = stats(listed);
  const p = stats(peer);
  const t = stats(typing);
  console.log(`${FILES} files. listing to first rows: min ${ms(l.min)}, median ${ms(l.median)}, max ${ms(l.max)}; fdfind: median ${ms(p.median)}; ratio ${(l.median / p.median).toFixed(2)}`);
  console.log(`keystroke to updated list over all rounds: min ${ms(t.min)}, median ${ms(t.median)}, p95 ${ms(t.p95)}, max ${ms(t.max)} (n=${t.n}; aim p95 < 30 ms); load ${load()}`);
} finally {
  await withTimeout(program.stop(), 20000, "stopping").catch(() => {});
  rmSync(root, { recursive: true, force: true });
}
