// Extension settings, the Language Servers section and the host's Developer commands in the real
// window, with a small editor extension installed in the data folder
// (tests/fixtures/extensions/settings-probe): the extension reads its declared default, its setting is
// changed on the settings page (reached from the extension's page), stored in the user settings and
// seen by the running extension; the extension's own write reaches the user settings; clangd's state
// shows in Extensions and switches off and on; the host restarts from the palette and lists its running
// extensions.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, withTimeout } from "./harness.mjs";
import { focusWindow, openPaletteWith, press, type } from "./keys.mjs";
import { showSideView, waitUntil } from "./views.mjs";
import { startWithExtension } from "./with_extension.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/settings-probe");
const EXTENSION = "zolt-test.settings-probe";
let program;
let browser;
let scratch;

// Node starts the host and the extension on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 60000) => waitUntil(browser, fn, what, timeout);

before(async () => {
  ({ scratch, program, browser } = await startWithExtension({
    label: "ext-settings",
    fixture,
    id: EXTENSION,
    files: { "main.cpp": "int main() { return 0; }\n" },
  }));
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const outputText = () => browser.execute(() => document.querySelector(".zv-output-lines")?.textContent ?? "");
const storedLevel = async () => (await pageInvoke(browser, "settings_get_user", {})).value?.["probe.level"];

async function runCommand(title) {
  focusWindow();
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type(title);
  await waitFor(
    () => browser.execute((t) => [...document.querySelectorAll(".palette-row")].some((r) => r.textContent.includes(t)), title),
    `the palette does not offer ${title}`,
  );
  press("Return");
}

async function click(selector, what) {
  const el = await browser.$(selector);
  await el.waitForClickable({ timeout: 30000, timeoutMsg: `${what}: ${selector} cannot be clicked` });
  await withTimeout(el.click(), 10000, what);
}

// Types into a settings field the way a user does and applies it with Enter.
async function enterSetting(selector, value) {
  const done = await browser.execute(
    (selector, value) => {
      const el = document.querySelector(selector);
      if (!el) return false;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
      el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      return true;
    },
    selector,
    value,
  );
  assert.ok(done, `no field ${selector}`);
}

test("the extension reads its default, then the value set on the settings page", async () => {
  await runCommand("Settings Probe: Show Level");
  await waitFor(async () => /level=3/.test(await outputText()), "the extension did not read its declared default");

  await showSideView(browser, "Extensions");
  await click(`.zv-ext-installed[data-extension="${EXTENSION}"] [data-action="open"]`, "opening the extension's page");
  const pane = `[data-extension-page="${EXTENSION}"]`;
  await click(`${pane} [data-tab="settings"]`, "showing the extension's settings");
  await click(`${pane} [data-action="edit-settings"]`, "editing them in Settings");

  const search = await browser.$(".settings-page .settings-search");
  await search.waitForExist({ timeout: 20000 });
  assert.equal(await search.getValue(), `@ext:${EXTENSION}`);
  const rows = await browser.execute(() => [...document.querySelectorAll(".settings-page .setting-row")].map((r) => r.dataset.key));
  assert.deepEqual(rows, ["probe.level", "probe.words"]);

  // Out of the declared range: refused on the page, nothing stored.
  const field = '.settings-page .setting-row[data-key="probe.level"] input';
  await enterSetting(field, "11");
  await waitFor(
    () => browser.execute(() => document.querySelector('.setting-row[data-key="probe.level"] .field-problem')?.textContent ?? ""),
    "the page did not say the value is out of range",
  );
  assert.equal(await storedLevel(), undefined);

  await enterSetting(field, "7");
  await waitFor(async () => (await storedLevel()) === 7, "the setting was not stored in the user settings");
  await waitFor(
    () => browser.execute(() => !!document.querySelector('.setting-row[data-key="probe.level"] .tag')),
    "the row is not marked modified",
  );
  await waitFor(async () => /changed level=7/.test(await outputText()), "the running extension did not see the new value");
  await click('.settings-page [aria-label="Close Settings"]', "closing the settings page");
  await runCommand("Settings Probe: Show Level");
  await waitFor(async () => /level=7[\s\S]*level=7/.test(await outputText()), "getConfiguration does not answer the new value");
});

test("a value the extension writes itself lands in the user settings", async () => {
  await runCommand("Settings Probe: Raise Level");
  await waitFor(async () => (await storedLevel()) === 9, "the extension's update was not stored");
  await waitFor(async () => /changed level=9/.test(await outputText()), "the extension was not told of its own change");
});

test("the Language Servers section shows clangd's state and switches it off and on", async () => {
  await showSideView(browser, "Extensions");
  const row = '.zv-lsp-server[data-server="cpp"]';
  await (await browser.$(row)).waitForExist({ timeout: 30000 });
  // clangd is installed here and the folder is trusted: ready, or already running for main.cpp.
  await waitFor(
    async () => ["idle", "starting", "running"].includes(await (await browser.$(row)).getAttribute("data-state")),
    "clangd is not shown as ready or running",
  );
  assert.match(await (await browser.$(`${row} .zv-lsp-detail`)).getProperty("textContent"), /clangd/);
  const missing = await browser.execute(() =>
    [...document.querySelectorAll('.zv-lsp-server[data-state="missing"] .zv-lsp-detail')].map((d) => d.textContent),
  );
  for (const hint of missing) assert.ok(hint.length > 0, "a missing server shows no install hint");

  await click(`${row} [data-action="disable"]`, "switching clangd off");
  await waitFor(async () => (await (await browser.$(row)).getAttribute("data-state")) === "disabled", "clangd was not disabled");
  assert.match(await (await browser.$(`${row} .zv-lsp-detail`)).getProperty("textContent"), /Disabled in Extensions\./);
  const saved = await pageInvoke(browser, "prefs_get", { key: "extensions.disabled" });
  assert.deepEqual(saved.value, ["lsp:cpp"]);

  await click(`${row} [data-action="enable"]`, "switching clangd on");
  await waitFor(async () => (await (await browser.$(row)).getAttribute("data-state")) !== "disabled", "clangd stayed disabled");
});

test("Developer: Restart Extension Host, Show Extension Host Log and Show Running Extensions from the palette", async () => {
  await runCommand("Developer: Restart Extension Host");
  await runCommand("Developer: Show Extension Host Log");
  await waitFor(
    () => browser.execute(() => document.querySelector('select[aria-label="Output channel"]')?.value === "exthost"),
    "the host's log is not shown",
  );
  await waitFor(async () => /Starting the extension host \(restarted by the user\)/.test(await outputText()), "the host did not restart");
  // The restarted host still reads the stored value.
  await runCommand("Settings Probe: Show Level");
  await waitFor(
    () => browser.execute(() => document.querySelector('select[aria-label="Output channel"]')?.selectedOptions[0]?.textContent === "Settings Probe"),
    "the extension's channel is not shown",
  );
  await waitFor(async () => /level=9/.test(await outputText()), "the restarted host does not see the stored value");

  // The running extensions list what the host reports of each.
  await runCommand("Developer: Show Running Extensions");
  await waitFor(
    () =>
      browser.execute(() =>
        [...document.querySelectorAll('.modal[role="dialog"] .pick-item')].some((item) => /Settings Probe.*Active · activated in \d+ ms/.test(item.textContent)),
      ),
    "the running extensions do not show the probe as active with its activation time",
  );
  press("Escape");
});
