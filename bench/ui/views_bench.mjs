// Front-end timings in the real window (figures for the record; no peer tool runs here):
//  1. opening a 10 MB source file from the file tree until its first line is drawn;
//  2. keystroke-to-paint in the code editor, quiet and while a terminal pane prints as fast as it can.
// Run: bash bench/ui/run [path-to-zoltmirva]   (needs Xvfb and WebKitWebDriver, like the e2e tests)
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
writeFileSync(join(root, "typing.ts"), "// typing target\n\n");

// The terminal renderer under test: "auto" (WebGL) unless ZOLT_BENCH_GPU=off asks for the DOM renderer.
const gpu = process.env.ZOLT_BENCH_GPU === "off" ? "off" : "auto";
const program = await startProgram();
const browser = program.browser;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}

const fmt = (v) => `${v.toFixed(1)} ms`;

try {
  const ready = () =>
    withTimeout(
      browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.zoltReady === "1"), { timeout: 20000 }),
      25000,
      "the page",
    );
  await ready();
  await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: gpu });
  // A shell without start-up files: a slow profile would leave the flood unstarted while typing is timed.
  await pageInvoke(browser, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
  await withTimeout(browser.refresh(), 15000, "reloading");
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

  // 2. Keystroke to paint.
  const typing = join(root, "typing.ts");
  await browser.execute((path) => {
    document.querySelector(`.zv-explorer [data-path="${path}"]`).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  }, typing);
  const lines = await browser.$(`.zv-editor-pane[data-path="${typing}"] .view-lines`);
  await lines.waitForExist({ timeout: 20000 });

  const measureTyping = async (count) => {
    await lines.click();
    await browser.keys(["Control", "End"]);
    await browser.execute((path) => {
      window.__zvLatencies = [];
      // The listeners stay from the first round; a second set would count every keystroke twice.
      if (window.__zvWatching) return;
      window.__zvWatching = true;
      // Whichever editor has the keyboard (the typing pane after the click) shows the keystroke.
      const target = document.querySelector(".zv-canvas, main, body") ?? document.body;
      void path;
      let pending = null;
      const mark = () => {
        if (pending === null) pending = performance.now();
      };
      for (const type of ["keydown", "beforeinput", "input"]) document.addEventListener(type, mark, { capture: true });
      new MutationObserver((records) => {
        if (pending === null || !records.some((r) => (r.target instanceof Element ? r.target : r.target.parentElement)?.closest(".view-lines"))) return;
        const start = pending;
        pending = null;
        requestAnimationFrame(() => window.__zvLatencies.push(performance.now() - start));
      }).observe(target, { subtree: true, childList: true, characterData: true });
    }, typing);
    for (let i = 0; i < count; i++) {
      await browser.keys(String.fromCharCode(97 + (i % 26)));
      await new Promise((r) => setTimeout(r, 30));
    }
    await new Promise((r) => setTimeout(r, 300));
    const values = await browser.execute(() => window.__zvLatencies);
    if (!values.length) {
      if (process.env.ZOLT_BENCH_SHOT) await browser.saveScreenshot(process.env.ZOLT_BENCH_SHOT);
      throw new Error("no keystroke reached the editor's lines");
    }
    return values;
  };

  const quiet = stats(await measureTyping(100));
  console.log(`keystroke to paint, quiet: median ${fmt(quiet.median)}, p95 ${fmt(quiet.p95)}, max ${fmt(quiet.max)} (n=${quiet.n})`);

  await browser.execute(() => {
    const row = document.querySelector(".zv-explorer [role=treeitem]");
    row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 50, clientY: 50 }));
  });
  await (await browser.$('//div[@role="menuitem"][normalize-space(.)="Open in Integrated Terminal"]')).click();
  const term = await browser.$('.zv-session[data-state="running"] .zv-terminal');
  await term.waitForExist({ timeout: 20000 });
  const renderer = await term.getAttribute("data-renderer");
  await term.click();
  await browser.keys("yes 'the terminal prints as fast as it can, line after line after line'");
  await browser.keys("Enter");
  // Typing is timed only once the flood shows.
  // (The back end's screen is asked, since a WebGL renderer leaves no text in the page.)
  const sessionId = Number(await term.getAttribute("data-session-id"));
  await browser.waitUntil(
    async () => (JSON.stringify((await pageInvoke(browser, "terminal_screen", { id: sessionId })).value).match(/line after line/g) ?? []).length > 3,
    { timeout: 20000, timeoutMsg: "the terminal does not print the flood" },
  );
  await new Promise((r) => setTimeout(r, 1000));
  // Back to the editor (its tab stays open beside the terminal in the same group or another).
  await browser.execute((path) => {
    document.querySelector(`.zv-explorer [data-path="${path}"]`).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  }, typing);
  await new Promise((r) => setTimeout(r, 500));
  const busy = stats(await measureTyping(100));
  console.log(
    `keystroke to paint, terminal (${renderer}) flooding: median ${fmt(busy.median)}, p95 ${fmt(busy.p95)}, max ${fmt(busy.max)} (n=${busy.n}); ` +
      `median ratio busy/quiet ${(busy.median / quiet.median).toFixed(2)}`,
  );
  await term.click().catch(() => {});
  await browser.keys(["Control", "c"]);
} finally {
  await program.stop();
  rmSync(root, { recursive: true, force: true });
}
