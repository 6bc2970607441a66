// e2e-file-timeout-ms: 300000
// An editor extension's window services in the real window (tests/fixtures/extensions/window
// installed in the data folder): a command shows a quick pick, the user picks with the keyboard and
// the extension's answer shows; its status bar item shows its icon and runs its command on a click.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { after, before, test } from "node:test";
import { focusWindow, openPaletteWith, press, type } from "./keys.mjs";
import { waitUntil } from "./views.mjs";
import { startWithExtension } from "./with_extension.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/window");
let program;
let browser;
let scratch;

// Node starts the host and the extension on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 60000) => waitUntil(browser, fn, what, timeout);

before(async () => {
  ({ scratch, program, browser } = await startWithExtension({
    label: "exthost-window",
    fixture,
    id: "zolt-test.window",
    files: { "README.md": "# project\n" },
  }));
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const toastShown = (text) => browser.execute((t) => [...document.querySelectorAll(".toast-message")].some((m) => m.textContent === t), text);
const quickInput = () =>
  browser.execute(() => {
    const box = document.querySelector("[data-quick-input]");
    if (!box) return null;
    return {
      type: box.dataset.quickInput,
      placeholder: box.querySelector("input.palette-input")?.placeholder,
      focused: document.activeElement === box.querySelector("input.palette-input"),
      rows: [...box.querySelectorAll('[role="option"] .palette-label')].map((r) => r.textContent),
      active: box.querySelector('[role="option"][aria-selected="true"] .palette-label')?.textContent ?? null,
    };
  });

async function runPaletteCommand(title) {
  focusWindow();
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type(title);
  await waitFor(
    () => browser.execute((t) => [...document.querySelectorAll(".palette-row")].some((r) => r.textContent.includes(t)), title),
    `the palette does not offer ${title}`,
  );
  press("Return");
}

test("a quick pick is answered with the keyboard and the extension's answer shows", async () => {
  await runPaletteCommand("Window Probe: Pick a Fruit");
  await waitFor(async () => (await quickInput())?.rows.length === 3, "the quick pick did not show its items");
  const shown = await quickInput();
  assert.equal(shown.type, "quickPick");
  assert.equal(shown.placeholder, "Pick a fruit");
  assert.deepEqual(shown.rows, ["apple", "banana", "cherry"]);
  await waitFor(async () => (await quickInput()).focused, "the quick pick's field does not have the keyboard");
  assert.equal(shown.active, "apple");

  press("Down");
  await waitFor(async () => (await quickInput()).active === "banana", "Down did not move to the second item");
  press("Return");
  await waitFor(() => toastShown("You picked banana"), "the extension's answer did not show");
  await waitFor(async () => (await quickInput()) === null, "the quick pick did not close after the answer");

  // Typing filters; Escape answers nothing.
  await runPaletteCommand("Window Probe: Pick a Fruit");
  await waitFor(async () => (await quickInput())?.focused && (await quickInput()).rows.length === 3, "the quick pick did not show again");
  type("che");
  await waitFor(async () => JSON.stringify((await quickInput()).rows) === '["cherry"]', "typing did not filter the items");
  press("Escape");
  await waitFor(() => toastShown("Nothing picked"), "Escape did not answer the extension with nothing");
});

test("an extension's status bar item shows its icon and runs its command with its arguments", async () => {
  const selector = '.status-bar [data-status-item="windowProbe.status"]';
  await waitFor(() => browser.execute((s) => document.querySelector(s)?.textContent === " Window Probe", selector), "the status bar item did not appear");
  const item = await browser.execute((s) => {
    const el = document.querySelector(s);
    return { icon: !!el.querySelector(".codicon-zap"), title: el.title, warning: el.classList.contains("warning") };
  }, selector);
  assert.deepEqual(item, { icon: true, title: "Runs the probe", warning: true });

  await browser.execute((s) => document.querySelector(s).click(), selector);
  await waitFor(() => toastShown("Status clicked with 42"), "the item's command did not run");
  await waitFor(
    () => browser.execute((s) => document.querySelector(s)?.textContent === " Clicked 42" && !!document.querySelector(`${s} .codicon-check`), selector),
    "the item did not change its text",
  );
});
