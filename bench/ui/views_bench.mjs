// Front-end timings in the real window (figures for the record; no peer tool runs here): opening a
// 10 MB source file from the file tree until its first line is drawn. Keystroke-to-paint, quiet and
// beside a flooding terminal, is measured in terminal_panes_bench.mjs, in a window without big files.
// Run: bash bench/ui/run [path-to-zoltmirva] views   (needs Xvfb and WebKitWebDriver, like the e2e tests)
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pageInvoke, startProgram, withTimeout } from "../../tests/e2e/harness.mjs";

const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-views-")));
const BIG_FILES = 4;

function bigSource(bytes) {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = `export function handler${i}(input: number, label = "item ${i}"): string { return label + ":" + (input * ${i % 97}).toString(16); }`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join("\n") + "\n";
}

const text = bigSource(10 * 1024 * 1024);
for (let i = 0; i < BIG_FILES; i++) writeFileSync(join(root, `big${i}.ts`), text);

const program = await startProgram();
const browser = program.browser;

const fmt = (v) => `${v.toFixed(1)} ms`;

try {
  const ready = () =>
    withTimeout(
      browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.zoltReady === "1"), { timeout: 20000 }),
      25000,
      "the page",
    );
  await ready();
  await pageInvoke(browser, "plugin:event|emit", { event: "app-open-path", payload: root });
  await (await browser.$(`.zv-explorer [data-path="${join(root, "big0.ts")}"]`)).waitForExist({ timeout: 20000 });

  // 1. Open to the first drawn line.
  const opens = [];
  for (let i = 0; i < BIG_FILES; i++) {
    const path = join(root, `big${i}.ts`);
    const ms = await browser.executeAsync((path, done) => {
      const start = performance.now();
      const check = () => {
        const pane = [...document.querySelectorAll(".zv-editor-pane")].find((p) => p.dataset.path === path);
        const line = pane?.querySelector(".view-line");
        if (line && line.textContent.includes("handler0")) {
          requestAnimationFrame(() => done(performance.now() - start));
          return true;
        }
        return false;
      };
      const observer = new MutationObserver(() => check() && observer.disconnect());
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      document.querySelector(`.zv-explorer [data-path="${path}"]`).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      setTimeout(() => done(-1), 60000);
    }, path);
    opens.push(ms);
    const marks = await browser.execute((path) => {
      const at = (name) => performance.getEntriesByName(`${name}:${path}`).pop()?.startTime ?? NaN;
      const start = at("zolt-load-start");
      return ["zolt-loaded", "zolt-model-start", "zolt-model-created", "zolt-editor-created"].map((n) => `${n.slice(5)} +${(at(n) - start).toFixed(0)}`).join(", ");
    }, path);
    console.log(`  ${path.split("/").pop()}: ${ms.toFixed(0)} ms (${marks})`);
  }
  console.log(`open 10 MB file to first line: first (editor code cold) ${fmt(opens[0])}; then ${opens.slice(1).map(fmt).join(", ")}`);

} finally {
  await program.stop();
  rmSync(root, { recursive: true, force: true });
}
