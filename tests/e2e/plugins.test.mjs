// Plugins and skills in the real window: a plugin installs and shows its view and its pane (a
// self-contained page in a frame without scripts), and a skill installs and is listed in Extensions.
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { answerDialog, showSideView, waitForPage, waitGone, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures");
let program;
let browser;
let scratch;

before(async () => {
  // The chosen folders are copies, so that the test never touches the fixtures themselves.
  scratch = mkdtempSync(join(tmpdir(), "zolt-plugins-"));
  cpSync(join(fixtures, "plugins/hello"), join(scratch, "hello"), { recursive: true });
  cpSync(join(fixtures, "skills/code-review"), join(scratch, "code-review"), { recursive: true });
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const exists = (selector) => browser.execute((s) => document.querySelector(s) !== null, selector);

test("a plugin installs and shows its pane", async () => {
  const answer = await pageInvoke(browser, "plugin_install", { path: join(scratch, "hello") });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.value.id, "acme.hello");
  assert.equal(answer.value.manifest.version, "1.2.0");

  // The plugin's view joins the activity bar once "plugins-changed" has been heard.
  const item = 'nav.activity-bar button[data-view="plugin:acme.hello/main"]';
  await waitUntil(browser, () => exists(item), "the plugin's view never reached the activity bar", 30000);
  await withTimeout((await browser.$(item)).click(), 10000, "showing the plugin's view");
  const open = '.zv-plugin-view .zv-plugin-item[data-command="acme.hello.open"]';
  await waitUntil(browser, () => exists(open), "the plugin's view did not list its items", 15000);
  await withTimeout((await browser.$(open)).click(), 10000, "opening the plugin's page");

  const frame = '.zv-plugin-pane[data-plugin="acme.hello"][data-pane="hello"] iframe';
  await waitUntil(browser, () => exists(frame), "the plugin's pane did not show its page", 30000);
  const shown = await browser.execute((s) => {
    const el = document.querySelector(s);
    return { sandbox: el.getAttribute("sandbox"), doc: el.getAttribute("srcdoc") };
  }, frame);
  // Scripts are stripped and blocked, the stylesheet and the image are inlined, the policy comes first.
  assert.equal(shown.sandbox, "");
  assert.match(shown.doc, /^<!DOCTYPE html><meta http-equiv="Content-Security-Policy" content="default-src 'none';/);
  assert.match(shown.doc, /<style>h1 \{ color: var\(--zolt-accent\); \}/);
  assert.match(shown.doc, /--zolt-bg:/);
  assert.match(shown.doc, /<script src=""><\/script>/);
  assert.match(shown.doc, /<img id="dot" src="data:image\/svg\+xml;base64,/);

  // The page itself renders inside the frame.
  const element = await browser.$(frame);
  await browser.switchToFrame(element);
  try {
    await waitUntil(
      browser,
      () => browser.execute(() => document.getElementById("greeting")?.textContent ?? ""),
      "the frame did not render the page",
      15000,
    );
    assert.equal(await browser.execute(() => document.getElementById("greeting").textContent), "Hello from a plugin page");
    assert.equal(await browser.execute(() => document.title), "Hello");
  } finally {
    await browser.switchToParentFrame();
  }

  // Extensions lists it, with its skill.
  await showSideView(browser, "Extensions");
  await waitUntil(browser, () => exists('.zv-plugins [data-plugin="acme.hello"]'), "Extensions did not list the plugin", 15000);
  await waitUntil(browser, () => exists('.zv-skills [data-skill="greeting"][data-source="plugin"]'), "the plugin's skill was not listed", 15000);
});

test("a skill installs", async () => {
  const answer = await pageInvoke(browser, "skill_install", { path: join(scratch, "code-review") });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.value.name, "code-review");
  assert.equal(answer.value.description, "Reviews a change for bugs and missing tests.");
  await showSideView(browser, "Extensions");
  const row = '.zv-skills [data-skill="code-review"][data-source="user"]';
  await waitUntil(browser, () => exists(row), "Extensions did not list the installed skill", 30000);
  assert.match(await browser.execute((s) => document.querySelector(s).textContent, row), /Reviews a change/);
  // Installing the same folder again is refused and changes nothing.
  const again = await pageInvoke(browser, "skill_install", { path: join(scratch, "code-review") });
  assert.equal(again.ok, false);
  assert.equal(again.value.message, "already exists: a skill folder named code-review");
});

test("switching the plugin off and uninstalling it take its view and page away", async () => {
  const row = '.zv-plugins [data-plugin="acme.hello"]';
  const item = 'nav.activity-bar button[data-view="plugin:acme.hello/main"]';
  const paneText = () =>
    browser.execute(() => document.querySelector('.zv-plugin-pane[data-plugin="acme.hello"] .zv-empty')?.textContent ?? null);
  await showSideView(browser, "Extensions");
  await withTimeout((await browser.$(`${row} button[data-action="disable"]`)).click(), 10000, "switching the plugin off");
  await waitGone(browser, item, "the view of a plugin switched off stayed in the activity bar");
  await waitUntil(
    browser,
    async () => (await paneText()) === "Hello Plugin is disabled. Enable it in Extensions to show this page.",
    "the pane did not say that the plugin is switched off",
  );
  await withTimeout((await browser.$(`${row} button[data-action="enable"]`)).click(), 10000, "switching the plugin on");
  await waitUntil(browser, () => exists(item), "the view did not come back");
  await waitUntil(browser, () => exists('.zv-plugin-pane[data-plugin="acme.hello"] iframe'), "the page did not come back");

  await withTimeout((await browser.$(`${row} button[data-action="uninstall"]`)).click(), 10000, "uninstalling the plugin");
  await answerDialog(browser, "Uninstall");
  await waitGone(browser, row, "Extensions still lists the uninstalled plugin");
  await waitGone(browser, item, "the uninstalled plugin's view stayed in the activity bar");
  await waitUntil(
    browser,
    async () => (await paneText()) === "The plugin acme.hello is not installed.",
    "the pane did not say that the plugin is gone",
  );
});
