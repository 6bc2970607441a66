// Editor extensions in the real window, from a fake registry on loopback: one installs with the
// extension it depends on, shows in the Extensions view's installed list with its icon, opens on its
// own page with its features and settings, is switched off and on, is still there after the page
// reloads, and uninstalls from the list.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startRegistry } from "./corpus.mjs";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { answerDialog, showSideView, waitForPage, waitGone, waitUntil } from "./views.mjs";

let program;
let browser;
let scratch;
let registry;

// The icon is text, so the catalogue can hold it.
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#c33"/></svg>';

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "zolt-ext-install-"));
  const root = join(scratch, "registry");
  mkdirSync(root);
  const main = {
    publisher: "zolt-tests",
    name: "hello-ext",
    displayName: "Hello Extension",
    description: "Says hello from the fake registry",
    version: "1.2.0",
    icon: "media/icon.svg",
    extensionDependencies: ["zolt-tests.hello-dep"],
    contributes: {
      commands: [{ command: "hello.say", title: "Say Hello" }],
      configuration: { properties: { "hello.loudness": { type: "number", default: 3, description: "How loud" } } },
    },
  };
  writeFileSync(
    join(root, "catalogue.json"),
    JSON.stringify([
      {
        namespace: "zolt-tests",
        name: "hello-ext",
        version: "1.2.0",
        displayName: main.displayName,
        description: main.description,
        files: { "extension/package.json": main, "extension/README.md": "# Hello\n\nA friendly extension.\n", "extension/media/icon.svg": SVG },
      },
      {
        namespace: "zolt-tests",
        name: "hello-dep",
        version: "0.1.0",
        displayName: "Hello Dependency",
        files: { "extension/package.json": { publisher: "zolt-tests", name: "hello-dep", displayName: "Hello Dependency", version: "0.1.0" } },
      },
    ]),
  );
  registry = await startRegistry(root);
  process.env.ZOLT_OPENVSX_URL = registry.url;
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  registry?.child.kill("SIGTERM");
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const view = '.zv-view[data-view="extensions"]';
const row = (id) => `${view} .zv-ext-installed[data-extension="${id}"]`;
const page = (id) => `[data-extension-page="${id}"]`;

async function click(selector, what) {
  const el = await browser.$(selector);
  await el.waitForClickable({ timeout: 20000, timeoutMsg: `${what}: ${selector} cannot be clicked` });
  await withTimeout(el.click(), 10000, what);
}

const shownIds = () =>
  browser.execute((s) => [...document.querySelectorAll(s)].map((li) => li.dataset.extension), `${view} .zv-ext-installed`);

test("an extension from the registry installs with its dependency and lists with its icon", async () => {
  const answer = await withTimeout(
    pageInvoke(browser, "ext_install", { id: "zolt-tests.hello-ext", version: null }).catch((e) => ({ failed: String(e) })),
    60000,
    "installing",
  );
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.deepEqual(answer.value.installed, ["zolt-tests.hello-ext", "zolt-tests.hello-dep"]);
  assert.deepEqual(answer.value.failed, []);
  assert.ok(existsSync(join(program.dataDir, "extensions", "zolt-tests.hello-ext", ".zolt-install.json")));

  await showSideView(browser, "Extensions");
  await (await browser.$(row("zolt-tests.hello-ext"))).waitForExist({ timeout: 30000 });
  // Sorted by display name: "Hello Dependency" before "Hello Extension".
  assert.deepEqual(await shownIds(), ["zolt-tests.hello-dep", "zolt-tests.hello-ext"]);
  const text = await (await browser.$(row("zolt-tests.hello-ext"))).getProperty("textContent");
  assert.match(text, /Hello Extension/);
  assert.match(text, /1\.2\.0/);
  assert.match(text, /Says hello from the fake registry/);
  const icon = await (await browser.$(`${row("zolt-tests.hello-ext")} img.zv-ext-icon`)).getAttribute("src");
  assert.ok(icon.startsWith("data:image/svg+xml;base64,"), icon);
});

test("its page shows the readme, features and settings, and switches it off and on", async () => {
  await click(`${row("zolt-tests.hello-ext")} [data-action="open"]`, "opening the extension's page");
  const pane = page("zolt-tests.hello-ext");
  await (await browser.$(pane)).waitForExist({ timeout: 20000 });
  await waitUntil(
    browser,
    async () => /A friendly extension/.test(await (await browser.$(`${pane} .zx-readme`)).getProperty("textContent").catch(() => "")),
    "the readme never showed",
  );
  await click(`${pane} [data-tab="features"]`, "showing the features");
  assert.match(await (await browser.$(`${pane} [data-feature="Commands"]`)).getProperty("textContent"), /Say Hello \(hello\.say\)/);
  await click(`${pane} [data-tab="settings"]`, "showing the settings");
  assert.match(await (await browser.$(`${pane} [data-setting="hello.loudness"]`)).getProperty("textContent"), /How loud/);

  await click(`${pane} [data-action="disable"]`, "switching the extension off");
  await (await browser.$(`${pane} [data-action="enable"]`)).waitForExist({ timeout: 15000 });
  await waitUntil(
    browser,
    async () => (await (await browser.$(row("zolt-tests.hello-ext"))).getAttribute("data-disabled")) === "1",
    "the list never showed the extension switched off",
  );
  const saved = await pageInvoke(browser, "prefs_get", { key: "extensions.disabled" });
  assert.deepEqual(saved.value, ["zolt-tests.hello-ext"]);
  await click(`${row("zolt-tests.hello-ext")} [data-action="enable"]`, "switching the extension on from the list");
  await waitUntil(
    browser,
    async () => (await pageInvoke(browser, "prefs_get", { key: "extensions.disabled" })).value?.length === 0,
    "the switched-off list was not saved",
  );
});

test("the installed list survives a reload and the extension uninstalls from it", async () => {
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await showSideView(browser, "Extensions");
  await (await browser.$(row("zolt-tests.hello-ext"))).waitForExist({ timeout: 30000 });

  await click(`${row("zolt-tests.hello-ext")} [data-action="uninstall"]`, "uninstalling");
  await answerDialog(browser, "Uninstall");
  await waitGone(browser, row("zolt-tests.hello-ext"), "the uninstalled extension stayed in the list", 30000);
  assert.deepEqual(await shownIds(), ["zolt-tests.hello-dep"]);
  assert.ok(!existsSync(join(program.dataDir, "extensions", "zolt-tests.hello-ext")));
  const again = await pageInvoke(browser, "ext_uninstall", { id: "zolt-tests.hello-ext" });
  assert.equal(again.ok, false);
  assert.equal(again.value.kind, "NotFound");
});
