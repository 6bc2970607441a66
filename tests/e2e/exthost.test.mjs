// The extension host in the real window, with a small editor extension installed in the data folder
// (tests/fixtures/extensions/panes): the host starts for a trusted folder, the extension's command runs
// from the palette, its output channel shows in the Output pane, its webview panel opens in a
// "webview" pane whose page loads a file of the extension and talks back, and the extension's view
// container appears in the activity bar.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke } from "./harness.mjs";
import { focusWindow, openPaletteWith, press, type } from "./keys.mjs";
import { waitUntil } from "./views.mjs";
import { startWithExtension } from "./with_extension.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/panes");
let program;
let browser;
let scratch;

// Node starts the host and the extension on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 60000) => waitUntil(browser, fn, what, timeout);

before(async () => {
  ({ scratch, program, browser } = await startWithExtension({
    label: "exthost",
    fixture,
    id: "zolt-test.panes",
    files: { "README.md": "# project\n" },
  }));
  const listed = await pageInvoke(browser, "ext_installed", {});
  // The installed-extension commands are part of every build: their absence is a fault, not a skip.
  assert.ok(listed.ok, `ext_installed failed: ${JSON.stringify(listed.value)}`);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});


const outputText = () => browser.execute(() => document.querySelector(".zv-output-lines")?.textContent ?? "");

test("an extension's command, output channel and webview panel", async () => {
  focusWindow();
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type("Panes Test: Say Hello");
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll(".palette-row")].some((r) => r.textContent.includes("Panes Test: Say Hello"))),
    "the palette does not offer the extension's command",
  );
  press("Return");

  // The channel is shown by the extension itself.
  await waitFor(async () => /hello from panes/.test(await outputText()), "the Output pane does not show the extension's channel");
  const channel = await browser.execute(() => document.querySelector('select[aria-label="Output channel"]')?.selectedOptions[0]?.textContent);
  assert.equal(channel, "Panes");

  // The panel's page comes from the pages server under its own address, with the extension's style sheet.
  await waitFor(() => browser.execute(() => !!document.querySelector('[data-pane="webview"] iframe')), "no webview pane opened");
  const src = await browser.execute(() => document.querySelector('[data-pane="webview"] iframe').src);
  assert.match(src, /^http:\/\/w[0-9a-f]{32}\.localhost:\d+\/__zolt\/index\.html$/);
  // The page's script reached the extension through the frame script and the host.
  await waitFor(async () => /the webview said \{"ready":true\}/.test(await outputText()), "the webview's message did not reach the extension");

  const frame = await browser.$('[data-pane="webview"] iframe');
  await browser.switchToFrame(frame);
  try {
    await waitFor(() => browser.execute(() => document.getElementById("panes-title")?.textContent === "Panes webview"), "the page did not load");
    await waitFor(
      () => browser.execute(() => getComputedStyle(document.getElementById("panes-title")).color === "rgb(1, 2, 3)"),
      "the extension's style sheet did not load",
    );
    // Files outside the extension's folder and the workspace are refused.
    const status = await browser.executeAsync((done) => fetch("/etc/hostname").then((r) => done(r.status), () => done(-1)));
    assert.equal(status, 403);
  } finally {
    await browser.switchToParentFrame();
  }

  // The host's own log names the start.
  await browser.execute(() => {
    const select = document.querySelector('select[aria-label="Output channel"]');
    select.value = "exthost";
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await waitFor(async () => /Starting the extension host \(.+\): Node v\d+/.test(await outputText()), "the host log does not show the start");
});

test("the extension's view container is in the activity bar", async () => {
  const item = await browser.$('.activity-bar [data-view="ext:panesBox"]');
  await item.waitForExist({ timeout: 30000 });
  await browser.execute(() => document.querySelector('.activity-bar [data-view="ext:panesBox"]').click());
  await waitFor(
    () => browser.execute(() => document.querySelector('[data-view="ext:panesBox"] [data-ext-view="panes.tree"] h3')?.textContent === "Panes Tree"),
    "the container's view is not shown",
  );
});
