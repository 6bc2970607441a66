// The first screen comes without the views it does not show and without the docking library; both load
// right after the workbench is interactive. Used at once, before they are in, the workbench still does
// what it is asked, in order, with no key lost: a side view's chord, then the palette and what is typed
// into it. The page holds the rest back for a few seconds (a test setting in its session storage) so
// that the keys are pressed, as real X key presses, while it is still out.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { withTimeout } from "./harness.mjs";
import { focusWindow, palette, press, startKeysSession, stopKeysSession, type } from "./keys.mjs";
import { waitForPage, waitUntil } from "./views.mjs";

const HOLD_MS = 8000;
let session;
let browser;

// The page started again with the rest held back; the folder opened by the session comes back, with no
// panes.
async function restartHeld() {
  await browser.execute((ms) => sessionStorage.setItem("zolt.test.holdRestMs", String(ms)), HOLD_MS);
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  focusWindow();
}

before(async () => {
  session = await startKeysSession();
  browser = session.browser;
});

after(() => stopKeysSession(session));

const restOut = () => browser.execute(() => !!document.querySelector('[data-canvas="empty"]') && !document.querySelector(".dv-dockview"));

const watermark = () =>
  browser.execute(() => {
    const mark = document.querySelector(".canvas .watermark");
    const r = mark?.getBoundingClientRect();
    if (!mark || !r) return null;
    // The colour painted behind it: the nearest background that is not transparent.
    let bg = "";
    for (let e = mark; e && !bg; e = e.parentElement) {
      const c = getComputedStyle(e).backgroundColor;
      if (c && c !== "transparent" && c !== "rgba(0, 0, 0, 0)") bg = c;
    }
    return { text: mark.textContent, box: [r.x, r.y, r.width, r.height].map(Math.round), bg, title: getComputedStyle(mark.firstElementChild).color };
  });

test("the empty canvas drawn at start gives way to the docking library's with nothing moving", async () => {
  await restartHeld();
  assert.equal(await restOut(), true, "the canvas was drawn without the docking library at start");
  const before = await watermark();
  assert.ok(before, "the empty canvas shows its watermark");
  await waitUntil(browser, () => browser.execute(() => !!document.querySelector(".dv-dockview .watermark")), "the docking library never came in", HOLD_MS + 20000);
  assert.deepEqual(await watermark(), before);
});

const shots = process.env.ZOLT_SHOTS_DIR ?? "/tmp/ui-start-shots";
async function shot(name) {
  mkdirSync(shots, { recursive: true });
  await browser.saveScreenshot(join(shots, name));
}

test("a side view's chord and the palette used before the rest of the workbench is in", async () => {
  await restartHeld();
  assert.equal(await restOut(), true, "the canvas was drawn without the docking library at start");
  await shot("empty-canvas-before-the-rest.png");
  const name = session.root.split("/").pop();
  assert.equal(await browser.execute(() => document.querySelector(".command-center")?.textContent), name);
  // Source Control's view, then the palette running the Output pane's command (both loaded later).
  press("ctrl+shift+g");
  press("ctrl+shift+p");
  type("show output");
  press("Return");
  assert.equal(await restOut(), true, "the keys were pressed before the rest of the workbench was in");
  await waitUntil(
    browser,
    () => browser.execute(() => !!document.querySelector(".dv-dockview") && !!document.querySelector('[data-pane="output"]')),
    "the Output pane never opened",
    HOLD_MS + 20000,
  );
  assert.equal(await palette(browser), null, "the palette closed after running its command");
  const side = await browser.execute(() => {
    const bar = document.querySelector("aside.side-bar");
    const view = bar?.querySelector(".side-view:not([style*='none'])");
    return { id: bar?.dataset.sideView, mounted: !!view, text: bar?.textContent ?? "" };
  });
  assert.equal(side.id, "scm");
  assert.ok(side.mounted && !side.text.includes("not available yet"), `the Source Control view is drawn (${side.text.slice(0, 80)})`);
  await shot("rest-held-then-used.png");
});
