// The Explorer in the real window with folders of 1,000 / 10,000 / 100,000 entries:
//  1. a click on a folder until its first rows are drawn, split into the listing (`fs_list_dir` and its
//     answer reaching the page, the peer this is set beside) and the drawing after it (aim: under
//     100 ms at 100,000 entries);
//  2. a click on a file row of an open 100,000-entry folder until the row shows selected (aim: p95
//     under 16 ms to the page's update).
// The peer of the first is `ls -U -l` on the same folder, run in the same rounds right after it (its
// output read through a pipe, as the page reads the listing): the same entries, each one stat'ed
// and shown (aim: first rows at most 1.0 x its time at 100,000 entries).
// Rounds are interleaved over the sizes, each on a folder not listed before.
// Run: bash bench/ui/run [path-to-zoltmirva] explorer   (needs Xvfb and WebKitWebDriver, like the e2e tests)
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { pageInvoke, startProgram, withTimeout } from "../../tests/e2e/harness.mjs";

const SIZES = [1_000, 10_000, 100_000];
const ROUNDS = Number(process.env.ZOLT_BENCH_ROUNDS ?? 3);
const CLICKS = 40;
const OPEN_AIM_MS = 100;
const PEER_AIM = 1.0;
const CLICK_AIM_MS = 16;

const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-explorer-")));
const folderOf = (size, round) => join(root, `n${size}-${round}`);
const fileName = (i) => `f${String(i).padStart(6, "0")}.txt`;
console.log(`making ${ROUNDS} folders of each size under ${root} …`);
for (let round = 0; round < ROUNDS; round++) {
  for (const size of SIZES) {
    const folder = folderOf(size, round);
    mkdirSync(folder);
    for (let i = 0; i < size; i++) writeFileSync(join(folder, fileName(i)), "");
  }
}

const program = await startProgram();
const browser = program.browser;
const load = () => loadavg().map((v) => v.toFixed(1)).join(" ");

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, min: sorted[0], median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}
const fmt = (v) => `${v.toFixed(1)} ms`;
const line = (s) => `min ${fmt(s.min)}, median ${fmt(s.median)}, max ${fmt(s.max)}`;

function lsTime(folder) {
  const start = process.hrtime.bigint();
  const out = spawnSync("ls", ["-U", "-l", folder], { maxBuffer: 256 << 20 });
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  if (out.status !== 0) throw new Error(`ls -U -l ${folder} failed`);
  return took;
}

// Clicks the row of `folder` and answers the times (from the click) of the listing's answer and of the
// first child row drawn, that is the next frame after it entered the page.
function openFolder(folder, firstChild) {
  return browser.executeAsync(
    (folder, firstChild, done) => {
      const tree = document.querySelector(".zv-explorer .zv-tree");
      const row = tree.querySelector(`[data-path="${CSS.escape(folder)}"]`);
      if (!row) return done({ error: `no row for ${folder}` });
      const mark = `zolt-listed:${folder}`;
      const start = performance.now();
      const seen = () => tree.querySelector(`[data-path="${CSS.escape(firstChild)}"]`);
      const observer = new MutationObserver(() => {
        if (!seen()) return;
        observer.disconnect();
        const inPage = performance.now();
        requestAnimationFrame(() => {
          const listed = performance.getEntriesByName(mark).pop()?.startTime ?? NaN;
          done({ listed: listed - start, inPage: inPage - start, drawn: performance.now() - start });
        });
      });
      observer.observe(tree, { subtree: true, childList: true });
      row.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      setTimeout(() => done({ error: "timed out" }), 60000);
    },
    folder,
    firstChild,
  );
}

async function collapse(folder) {
  await browser.execute((folder) => {
    document.querySelector(`.zv-explorer .zv-tree [data-path="${CSS.escape(folder)}"]`).dispatchEvent(new MouseEvent("click", { bubbles: true }));
  }, folder);
  await browser.waitUntil(
    () => browser.execute((child) => !document.querySelector(`.zv-explorer [data-path="${CSS.escape(child)}"]`), join(folder, fileName(0))),
    { timeout: 10000 },
  );
}

try {
  await withTimeout(
    browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.zoltReady === "1"), { timeout: 20000 }),
    25000,
    "the page",
  );
  await pageInvoke(browser, "plugin:event|emit", { event: "app-open-path", payload: root });
  await (await browser.$(`.zv-explorer [data-path="${folderOf(SIZES[0], 0)}"]`)).waitForExist({ timeout: 20000 });
  console.log(`load average at start: ${load()}`);

  // 1. Open a folder to its first rows drawn.
  const results = new Map(SIZES.map((size) => [size, { listed: [], drawing: [], total: [], ls: [] }]));
  for (let round = 0; round < ROUNDS; round++) {
    for (const size of SIZES) {
      const folder = folderOf(size, round);
      const r = await openFolder(folder, join(folder, fileName(0)));
      if (r.error) throw new Error(`${folder}: ${r.error}`);
      const entry = results.get(size);
      entry.listed.push(r.listed);
      entry.drawing.push(r.drawn - r.listed);
      entry.total.push(r.drawn);
      entry.ls.push(lsTime(folder));
      const rows = await browser.execute(() => document.querySelectorAll(".zv-explorer .zv-tree [role=treeitem]").length);
      console.log(
        `  round ${round + 1}, ${size} entries: listed +${r.listed.toFixed(0)} ms, in the page +${r.inPage.toFixed(0)} ms, drawn +${r.drawn.toFixed(0)} ms (${rows} rows in the page); ls -U -l ${entry.ls.at(-1).toFixed(0)} ms; load ${load()}`,
      );
      await collapse(folder);
    }
  }
  console.log(`load average: ${load()}`);
  for (const size of SIZES) {
    const { listed, drawing, total, ls } = results.get(size);
    const l = stats(listed);
    const d = stats(drawing);
    const t = stats(total);
    const p = stats(ls);
    const aim = size === 100_000 ? `; aim < ${OPEN_AIM_MS} ms: ratio ${(d.median / OPEN_AIM_MS).toFixed(2)}` : "";
    const peerAim = size === 100_000 ? ` (aim <= ${PEER_AIM.toFixed(1)})` : "";
    console.log(
      `open ${size} entries → first rows drawn: total ${line(t)}; fs_list_dir and its answer ${line(l)}; ` +
        `drawing after the answer ${line(d)}; drawing / fs_list_dir (median) ${(d.median / l.median).toFixed(2)}${aim}`,
    );
    console.log(`  ls -U -l ${line(p)}; first rows / ls -U -l (medians) ${(t.median / p.median).toFixed(2)}${peerAim}`);
  }

  // 2. Click to selected in an open folder of 100,000 entries, scrolled to its middle.
  const big = folderOf(100_000, 0);
  const r = await openFolder(big, join(big, fileName(0)));
  if (r.error) throw new Error(r.error);
  await browser.execute(() => {
    const tree = document.querySelector(".zv-explorer .zv-tree");
    tree.scrollTop = tree.scrollHeight / 2;
  });
  await new Promise((r) => setTimeout(r, 300));
  const toUpdate = [];
  const toFrame = [];
  for (let i = 0; i < CLICKS; i++) {
    const t = await browser.executeAsync((offset, done) => {
      const tree = document.querySelector(".zv-explorer .zv-tree");
      const rows = [...tree.querySelectorAll('[role=treeitem][data-kind="file"]')];
      const row = rows[10 + (offset % Math.max(1, rows.length - 20))];
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (row.getAttribute("aria-selected") !== "true") return;
        observer.disconnect();
        const updated = performance.now() - start;
        requestAnimationFrame(() => done({ updated, frame: performance.now() - start }));
      });
      observer.observe(row, { attributes: true, attributeFilter: ["aria-selected"] });
      row.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      setTimeout(() => done({ error: "timed out" }), 10000);
    }, i * 7);
    // The clicked file opens in a preview editor after the frame; the next click waits for it, so
    // each click is timed on a page that is not still opening the last file.
    const clicked = await browser.execute(() => document.querySelector('.zv-explorer .zv-tree [aria-selected="true"]')?.dataset.path);
    await browser
      .waitUntil(() => browser.execute((path) => !!document.querySelector(`.zv-editor-pane[data-path="${CSS.escape(path)}"]`), clicked), { timeout: 20000 })
      .catch(() => {});
    if (t.error) throw new Error(t.error);
    toUpdate.push(t.updated);
    toFrame.push(t.frame);
    await new Promise((r) => setTimeout(r, 250));
  }
  const u = stats(toUpdate);
  const f = stats(toFrame);
  console.log(
    `click → selected in 100,000 entries: to the page's update ${line(u)}, p95 ${fmt(u.p95)} (aim < ${CLICK_AIM_MS} ms: ratio ${(u.p95 / CLICK_AIM_MS).toFixed(2)}); ` +
      `to the next frame ${line(f)}, p95 ${fmt(f.p95)} (n=${u.n})`,
  );
  console.log(`load average at end: ${load()}`);
} finally {
  await program.stop();
  rmSync(root, { recursive: true, force: true });
}
