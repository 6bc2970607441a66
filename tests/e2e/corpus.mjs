// Steps the tests of the real-extension corpus share: packing the corpus (tests/fixtures/corpus) and
// serving it from the fake registry, installing a chosen part of it, and reading the host's statuses
// and the Output channels for errors.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { pageInvoke, withTimeout } from "./harness.mjs";
import { focusWindow, press } from "./keys.mjs";
import { showSideView, treeRow, waitGone, waitUntil } from "./views.mjs";

const packCorpus = resolve(import.meta.dirname, "../fixtures/corpus/pack-corpus");
const fakeRegistry = resolve(import.meta.dirname, "../fixtures/openvsx/fake-openvsx");

// Packs the corpus into root (VSIX files the fake registry serves); answers corpus.json's entries.
export function packCorpusInto(root) {
  execFileSync(packCorpus, [root], { stdio: ["ignore", "ignore", "inherit"] });
  return JSON.parse(readFileSync(join(root, "corpus.json"), "utf8"));
}

export async function startRegistry(root) {
  const child = spawn(fakeRegistry, [root], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const port = await withTimeout(
    new Promise((done, fail) => {
      lines.once("line", (line) => done(Number(line.trim())));
      child.once("exit", (code) => fail(new Error(`the fake registry ended (${code})`)));
    }),
    20000,
    "starting the fake registry",
  );
  return { child, url: `http://127.0.0.1:${port}/api` };
}

export async function installAll(browser, entries) {
  for (const entry of entries) {
    // An install unpacks and checks a whole package: on a loaded two-core machine, under the sanitizer,
    // one took longer than a plain command's 10 s.
    const answer = await pageInvoke(browser, "ext_install", { id: entry.id, version: null }, { timeout: 60000 });
    assert.ok(answer.ok, `installing ${entry.id}: ${JSON.stringify(answer.value)}`);
  }
}

export const editorOf = (path) => `.zv-monaco[data-editor-path="${path}"]`;

export async function openInEditor(browser, path, timeout = 45000) {
  await showSideView(browser, "Explorer");
  await (await treeRow(browser, path)).click();
  await waitUntil(browser, () => browser.execute((s) => !!document.querySelector(`${s} .view-lines`), editorOf(path)), `${path} did not open in an editor`, timeout);
}

// The host's statuses as "Developer: Show Running Extensions" lists them: label -> detail.
export async function runningExtensions(browser) {
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.showRuntimeExtensions"));
  await waitUntil(browser, () => browser.execute(() => document.querySelectorAll(".pick-item").length > 0), "the running extensions list did not open");
  const rows = await browser.execute(() => [...document.querySelectorAll(".pick-item")].map((row) => row.textContent));
  focusWindow();
  press("Escape");
  await waitGone(browser, ".pick-item", "the running extensions list did not close");
  return rows;
}

// The text of an Output channel by its name, once the Output view shows it (null until then).
export const channelText = (browser, name) =>
  browser.execute((wanted) => {
    const select = document.querySelector('select[aria-label="Output channel"]');
    const option = select && [...select.options].find((o) => o.textContent === wanted);
    if (!option) return null;
    if (select.value !== option.value) {
      select.value = option.value;
      select.dispatchEvent(new Event("change", { bubbles: true }));
      return null;
    }
    return document.querySelector(".zv-output-lines")?.textContent ?? "";
  }, name);

export const channelNames = (browser) =>
  browser.execute(() => [...(document.querySelector('select[aria-label="Output channel"]')?.options ?? [])].map((o) => o.textContent));

// A line of an uncaught exception or of its stack trace, as Node.js prints them ("TypeError: …",
// "    at fn (/…/serverWorkerMain.js:1:2)", "Uncaught …", an unhandled rejection), or a language
// client's failed request ("[Error - 8:00:00 PM] Request … failed."). A clean run prints none: its
// other lines are notes such as "l10n: No bundle configured." of the language servers' workers.
const ERROR_TEXT = /^\s*(?:Uncaught\b|\w*(?:Error|Exception)(?: \[\w+\])?: |at\s.*:\d+:\d+\)?$|\(node:\d+\) (?:UnhandledPromiseRejection|\w*Warning: .*rejection)|\[Error - )/;

// The lines of a channel's text that report an error, whatever their level tag: "[error]" lines,
// and any line (tagged or a continuation) whose text reads as an exception.
export function errorLines(text) {
  return text.split("\n").filter((line) => {
    const tagged = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ \[(\w+)\] ?(.*)$/.exec(line);
    if (tagged) return tagged[1] === "error" || ERROR_TEXT.test(tagged[2]);
    return ERROR_TEXT.test(line);
  });
}

// The Extension Host channel's text, shown in the Output view.
export async function hostLog(browser) {
  await browser.execute(() => window.__zoltAutomation.runCommand("zolt.exthost.showLog"));
  let log = null;
  await waitUntil(browser, async () => (log = await channelText(browser, "Extension Host")) !== null, "the Extension Host log did not show");
  return log;
}
