// `cat` of a large file in a visible terminal pane, from the command typed to its last line drawn,
// against `script -q /dev/null -c "cat FILE"` (a pty and a reader that copies every byte on, to
// /dev/null here) doing the same in interleaved rounds. Prints each round, min/median/max of both,
// the ratio (peer time over ours: 1.0 means as fast as the peer; aim at least 0.7) and the load.
// The file is lines of 99 printable characters, so every byte is drawn text.
// Run: bash bench/ui/run [path-to-zoltmirva] terminal_cat   (ZOLT_BENCH_MB, default 200; ZOLT_BENCH_ROUNDS, default 3)
import { spawnSync } from "node:child_process";
import { mkdtempSync, openSync, realpathSync, rmSync, writeSync, closeSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { applyBenchSettings, pageInvoke, startProgram, waitForPage, withTimeout } from "../../tests/e2e/harness.mjs";
import { focusWindow } from "../../tests/e2e/keys.mjs";
import { closeAllTerminals, openTerminals, paneSessionIds, typeInto } from "../../tests/e2e/terminals.mjs";

const MB = Number(process.env.ZOLT_BENCH_MB ?? 200);
const ROUNDS = Number(process.env.ZOLT_BENCH_ROUNDS ?? 3);
const load = () => loadavg().map((v) => v.toFixed(2)).join(" ");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-cat-")));
const file = join(root, "big.txt");
{
  let line = "";
  for (let i = 0; i < 99; i++) line += String.fromCharCode(33 + (i % 90));
  const block = Buffer.from(`${line}\n`.repeat(10000));
  const fd = openSync(file, "w");
  for (let written = 0; written < MB * 1024 * 1024; written += block.length) writeSync(fd, block);
  closeSync(fd);
}

function spread(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
}

function peerSeconds() {
  const start = process.hrtime.bigint();
  const done = spawnSync("script", ["-q", "/dev/null", "-c", `cat ${file}`], { stdio: ["ignore", "ignore", "inherit"] });
  if (done.status !== 0) throw new Error(`script failed: ${done.status}`);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const program = await startProgram();
const browser = program.browser;
try {
  await waitForPage(browser);
  await pageInvoke(browser, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
  await applyBenchSettings(browser);
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await pageInvoke(browser, "plugin:event|emit", { event: "app-open-path", payload: root });
  await openTerminals(browser, 1);
  const [id] = await paneSessionIds(browser);
  focusWindow();
  await browser.waitUntil(
    () =>
      browser.execute((id) => {
        const pane = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
        pane?.shadowRoot?.querySelector(".xterm textarea")?.focus();
        return document.activeElement === pane;
      }, id),
    { timeout: 20000, interval: 100, timeoutMsg: "the pane did not take the keyboard" },
  );
  console.log(`cat of ${MB} MB in a visible pane, ${ROUNDS} interleaved rounds, load average at start ${load()}`);
  const ours = [];
  const peer = [];
  const ratios = [];
  const ourRound = async (round) => {
    const shown = `C${round}-42`;
    const renderer = await browser.execute((id, shown) => {
      window.__zvDrawn = null;
      const el = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
      const observer = new MutationObserver(() => {
        if (![...el.shadowRoot.querySelectorAll(".xterm-rows > div, .zv-light-rows > div")].some((r) => r.textContent.trim() === shown)) return;
        observer.disconnect();
        requestAnimationFrame(() => (window.__zvDrawn = performance.timeOrigin + performance.now()));
      });
      observer.observe(el.shadowRoot, { subtree: true, childList: true, characterData: true });
      return el.dataset.renderer;
    }, id, shown);
    const began = Date.now();
    await typeInto(browser, id, `cat ${file}; echo C${round}-$((40+2))\r`);
    await browser.waitUntil(async () => (await browser.execute(() => window.__zvDrawn)) !== null, {
      timeout: 600000,
      interval: 25,
      timeoutMsg: "the pane never drew the last line",
    });
    const drawn = await browser.execute(() => window.__zvDrawn);
    const lastOutput = (await pageInvoke(browser, "terminal_list", {})).value.find((t) => t.id === id).lastOutputMs;
    const seconds = (drawn - began) / 1000;
    console.log(`  round ${round + 1}: ours ${seconds.toFixed(2)} s (${renderer} renderer; back end's last output ${((lastOutput - began) / 1000).toFixed(2)} s)`);
    await typeInto(browser, id, "clear\r");
    await sleep(1000);
    return seconds;
  };
  for (let round = 0; round < ROUNDS; round++) {
    let mine;
    let theirs;
    if (round % 2 === 0) {
      theirs = peerSeconds();
      mine = await ourRound(round);
    } else {
      mine = await ourRound(round);
      theirs = peerSeconds();
    }
    console.log(`  round ${round + 1}: script -q /dev/null ${theirs.toFixed(2)} s, ratio ${(theirs / mine).toFixed(2)}`);
    ours.push(mine);
    peer.push(theirs);
    ratios.push(theirs / mine);
  }
  const o = spread(ours);
  const p = spread(peer);
  const r = spread(ratios);
  console.log(`cat of ${MB} MB to its last line drawn: ours min/median/max ${o.min.toFixed(2)}/${o.median.toFixed(2)}/${o.max.toFixed(2)} s, script -q /dev/null ${p.min.toFixed(2)}/${p.median.toFixed(2)}/${p.max.toFixed(2)} s`);
  console.log(`ratio script/ours min/median/max ${r.min.toFixed(2)}/${r.median.toFixed(2)}/${r.max.toFixed(2)} (aim >= 0.7; load average ${load()})`);
  await closeAllTerminals(browser);
} finally {
  await program.stop();
  rmSync(root, { recursive: true, force: true });
}
