// e2e-file-timeout-ms: 300000
// An editor extension's language features in the real window (tests/fixtures/extensions/languages
// installed in the data folder): opening an ini file activates it for the language, Ctrl+Space in the
// editor shows its completion item, and hovering a word shows its hover text.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { focusWindow, press, type } from "./keys.mjs";
import { showSideView, treeRow, waitUntil } from "./views.mjs";
import { startWithExtension } from "./with_extension.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/languages");
let program;
let browser;
let scratch;
let project;
let file;

// Node starts the host and the extension on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 90000) => waitUntil(browser, fn, what, timeout);
const editor = () => `.zv-monaco[data-editor-path="${file}"]`;

before(async () => {
  ({ scratch, project, program, browser } = await startWithExtension({
    label: "exthost-languages",
    fixture,
    id: "zolt-test.languages",
    files: { "settings.ini": "[main]\nname = zolt\n\n" },
  }));
  file = join(project, "settings.ini");
  await showSideView(browser, "Explorer");
  await (await treeRow(browser, file)).click();
  await waitFor(() => browser.execute((s) => !!document.querySelector(`${s} .view-lines`), editor()), "the file did not open in an editor");
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const suggestions = () =>
  browser.execute(() => [...document.querySelectorAll(".suggest-widget.visible .monaco-list-row")].map((row) => row.getAttribute("aria-label") ?? row.textContent));

test("Ctrl+Space in an ini file shows the extension's completion item", async () => {
  // The extension activates once the host has heard of the open ini document; until its provider is
  // registered the list stays without its item, so the request is made again.
  await waitFor(async () => {
    await browser.execute((s) => document.querySelector(`${s} .view-lines`).click(), editor());
    focusWindow();
    press("Escape", "ctrl+End");
    press("ctrl+space");
    try {
      await waitUntil(browser, async () => (await suggestions()).some((label) => /zoltGreeting/.test(label)), "no item yet", 5000);
      return true;
    } catch {
      return false;
    }
  }, "the completion list does not offer the extension's item");
  // Accepting it inserts the snippet's text.
  type("zoltGree");
  await waitUntil(browser, async () => (await suggestions()).some((label) => /zoltGreeting/.test(label)), "the item is filtered away", 15000);
  press("Return");
  await waitFor(
    () => browser.execute((s) => document.querySelector(`${s} .view-lines`).textContent.includes("zoltGreeting(name)"), editor()),
    "accepting the item did not insert its snippet",
  );
  press("Escape");
});

test("the list an editor readies for its first Ctrl+Space leaves none of its items behind", async () => {
  // The editor made its list ready, hidden, once input paused.
  await waitUntil(browser, () => browser.execute(() => performance.getEntriesByName("zolt-suggest-warmed").length > 0), "the list was not readied", 15000);
  const readied = await browser.execute(() => performance.getEntriesByName("zolt-suggest-warmed").map((m) => m.detail?.shown));
  assert.ok(readied.every((shown) => shown === true), `lists readied: ${JSON.stringify(readied)}`);
  await browser.execute((s) => document.querySelector(`${s} .view-lines`).click(), editor());
  focusWindow();
  press("Escape", "ctrl+End");
  press("ctrl+space");
  await waitUntil(browser, async () => (await suggestions()).length > 0, "no completion list", 15000);
  assert.deepEqual((await suggestions()).filter((label) => /^warm\d/.test(label)), []);
  press("Escape");
});

test("hovering a word shows the extension's hover text", async () => {
  const word = await browser.execute((s) => {
    const span = [...document.querySelectorAll(`${s} .view-line span span`)].find((e) => e.textContent.trim() === "name");
    if (!span) return null;
    const box = span.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  }, editor());
  assert.ok(word, "the word to hover is not drawn");
  await waitFor(async () => {
    // Moving away and back makes the editor ask again.
    await browser.action("pointer").move({ x: 1, y: 1 }).move({ x: word.x, y: word.y }).perform();
    try {
      await waitUntil(browser, () => browser.execute(() => /zolt hover/.test(document.querySelector(".monaco-hover")?.textContent ?? "")), "no hover yet", 5000);
      return true;
    } catch {
      return false;
    }
  }, "the hover does not show the extension's text");
  const text = await browser.execute(() => document.querySelector(".monaco-hover").textContent);
  assert.match(text, /zolt hover for name/);
});
