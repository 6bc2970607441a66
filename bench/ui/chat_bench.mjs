// The chat view with a long conversation, in the real window: frames per second while a
// 2,000-message conversation is scrolled through, and while an answer streams in at its end. A figure
// for the record, printed against the 30 frames a second the view aims at (no other chat program
// runs here to compare with); rounds of the two interleave, with min/median/max and the load average.
// Run: bash bench/ui/run [path-to-zoltmirva] chat   (needs Xvfb and WebKitWebDriver, like the e2e tests)
import { cpSync, mkdtempSync, realpathSync, rmSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pageInvoke, startProgram, withTimeout } from "../../tests/e2e/harness.mjs";

const MESSAGES = 2000;
const ROUNDS = 5;
const MEASURE_MS = 3000;
const AIM_FPS = 30;

const fixtures = resolve(import.meta.dirname, "../../tests/fixtures/agents");
const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-bench-chat-")));
const repo = join(root, "project");
execFileSync("mkdir", [repo]);
execFileSync("git", ["init", "--quiet"], { cwd: repo });
cpSync(join(fixtures, "home-signed-in"), join(root, "home"), { recursive: true });
process.env.HOME = join(root, "home");
process.env.PATH = `${join(fixtures, "chat-bin")}:/usr/local/bin:/usr/bin:/bin`;

const program = await startProgram();
const browser = program.browser;

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
};
const line = (name, values) => {
  const s = stats(values);
  console.log(
    `${name}: min ${s.min.toFixed(1)} / median ${s.median.toFixed(1)} / max ${s.max.toFixed(1)} fps — median ${(s.median / AIM_FPS).toFixed(2)}× the ${AIM_FPS} fps aim`,
  );
};

// Frames drawn per second over a while, with `step` run before each frame.
const measure = (kind) =>
  browser.executeAsync(
    (kind, ms, done) => {
      const scroller = document.querySelector('.zv-chat[data-agent="claude"] [data-chat-scroller]');
      let frames = 0;
      let direction = -1;
      const start = performance.now();
      const frame = (now) => {
        frames++;
        if (kind === "scroll") {
          // Up through the conversation and back, a screen's worth every few frames.
          scroller.scrollTop += direction * 120;
          if (scroller.scrollTop <= 0) direction = 1;
          else if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) direction = -1;
        }
        if (now - start < ms) requestAnimationFrame(frame);
        else done({ fps: (frames * 1000) / (now - start), rows: document.querySelectorAll(".zv-chat .zv-vrow").length });
      };
      requestAnimationFrame(frame);
    },
    kind,
    MEASURE_MS,
  );

const chatSessionId = () => browser.execute(() => document.querySelector('.zv-chat[data-agent="claude"]')?.dataset.sessionId ?? null);

try {
  await withTimeout(
    browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.zoltReady === "1"), { timeout: 20000 }),
    25000,
    "the page",
  );
  await pageInvoke(browser, "plugin:event|emit", { event: "app-open-path", payload: repo });
  const banner = await browser.$(".trust-banner");
  await banner.waitForDisplayed({ timeout: 15000 });
  await (await banner.$("button=Trust this folder")).click();
  await banner.waitForExist({ reverse: true, timeout: 15000 });

  await (await browser.$('.status-bar [data-action="open-launcher"]')).click();
  const launcher = await browser.$("[data-launcher]");
  await launcher.waitForDisplayed({ timeout: 10000 });
  const engine = await launcher.$('[data-slot="0"] [data-field="engine"]');
  await browser.waitUntil(async () => (await engine.$$("option")).length > 0, { timeout: 30000 });
  await engine.selectByAttribute("value", "claude");
  await (await launcher.$('[data-action="launch"]')).click();
  await browser.waitUntil(async () => (await chatSessionId()) !== null, { timeout: 30000, timeoutMsg: "the chat did not start" });
  const id = Number(await chatSessionId());
  await browser.waitUntil(() => browser.execute(() => document.querySelector(".zv-chat")?.dataset.chatState === "idle"), { timeout: 30000 });

  const filled = Date.now();
  await pageInvoke(browser, "agent_chat_send", { id, text: `/fill ${MESSAGES}`, images: [], documents: [] });
  await browser.waitUntil(
    () => browser.execute(() => [...document.querySelectorAll('.zv-chat [data-chat-row="answer"]')].some((r) => r.textContent.includes("Step 1999") || r.textContent.includes("Answer 1998"))),
    { timeout: 60000, timeoutMsg: "the conversation did not fill" },
  );
  console.log(`${MESSAGES} messages arrived and drawn in ${Date.now() - filled} ms (load ${loadavg()[0].toFixed(1)})`);

  const scrolling = [];
  const streaming = [];
  let domRows = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const s = await measure("scroll");
    scrolling.push(s.fps);
    domRows = Math.max(domRows, s.rows);
    // Back to the end, then an answer streams in while the view follows it.
    await browser.execute(() => {
      const el = document.querySelector(".zv-chat [data-chat-scroller]");
      el.scrollTop = el.scrollHeight;
    });
    await pageInvoke(browser, "agent_chat_send", { id, text: "/stream 400", images: [], documents: [] });
    await browser.waitUntil(() => browser.execute(() => !!document.querySelector(".zv-chat [data-streaming]")), { timeout: 20000 });
    streaming.push((await measure("stream")).fps);
    await browser.waitUntil(() => browser.execute(() => document.querySelector(".zv-chat")?.dataset.chatState === "idle"), { timeout: 30000 });
  }
  console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}; at most ${domRows} rows in the DOM of ${MESSAGES}+`);
  line(`scrolling a ${MESSAGES}-message chat`, scrolling);
  line("an answer streaming in at its end", streaming);
} finally {
  await program.stop();
  rmSync(root, { recursive: true, force: true });
}
