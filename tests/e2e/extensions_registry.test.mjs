// The Extensions view's registry side in the real window, against the loopback stand-in registry:
// search results with their icons and details, and the extensions installed for VS Code.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, withTimeout } from "./harness.mjs";
import { startFakeRegistry } from "./openvsx.mjs";
import { showSideView, waitForPage, waitGone } from "./views.mjs";

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>';
let program;
let browser;
let registry;
let scratch;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "zolt-ext-registry-"));
  const packages = join(scratch, "registry");
  mkdirSync(packages);
  writeFileSync(
    join(packages, "catalogue.json"),
    JSON.stringify([
      {
        namespace: "acme",
        name: "hello",
        version: "1.2.0",
        downloadCount: 4200,
        files: {
          "extension/icon.svg": SVG,
          "extension/README.md": "# Hello\nGreets you.",
          "extension/package.json": {
            publisher: "acme",
            name: "hello",
            version: "1.2.0",
            displayName: "Hello World",
            description: "Says hello",
            license: "MIT",
            icon: "icon.svg",
          },
        },
      },
      { namespace: "other", name: "tool", version: "0.1.0", displayName: "Other Tool" },
    ]),
  );
  registry = await startFakeRegistry(packages);
  const vscode = join(scratch, "vscode-home", ".vscode", "extensions");
  mkdirSync(vscode, { recursive: true });
  writeFileSync(
    join(vscode, "extensions.json"),
    JSON.stringify([{ identifier: { id: "acme.hello" }, version: "1.0.0" }, { identifier: { id: "other.tool" }, version: "0.1.0" }]),
  );
  process.env.ZOLT_OPENVSX_URL = registry.api;
  process.env.ZOLT_VSCODE_HOME = join(scratch, "vscode-home");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  registry?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const view = '.zv-view[data-view="extensions"]';

test("a search shows the registry's results with their icons, and a result opens its details", async () => {
  await showSideView(browser, "Extensions");
  const input = await browser.$(`${view} .zx-search-input`);
  await input.waitForExist({ timeout: 30000 });
  // Opening the view asks the registry for no list by itself; the user's search does.
  await (await browser.$(`${view} [data-action="most-downloaded"]`)).waitForExist({ timeout: 30000 });
  const before = await registry.requests();
  assert.ok(!before.some((path) => path.startsWith("/api/-/search?")), before.join("\n"));
  await withTimeout(input.setValue("hello"), 10000, "typing the search");
  await waitGone(browser, `${view} .zx-result[data-ext="other.tool"]`, "the search narrowing the results", 30000);
  const result = await browser.$(`${view} .zx-result[data-ext="acme.hello"]`);
  await result.waitForExist({ timeout: 30000 });
  assert.match(await result.getProperty("textContent"), /Hello World/);
  assert.match(await result.getProperty("textContent"), /4\.2K/);
  assert.equal(await (await result.$(".zx-install")).getAttribute("data-action"), "install");

  // The icon arrives as a data URL through the back end; the page never loads a remote image.
  const icon = await result.$('img.zx-icon[data-loaded="1"]');
  await icon.waitForExist({ timeout: 30000 });
  assert.match(await icon.getAttribute("src"), /^data:image\/svg\+xml;base64,/);

  await withTimeout((await result.$(".zx-result-main")).click(), 10000, "opening the details");
  const details = await browser.$(`${view} .zx-details[data-details="acme.hello"]`);
  await details.waitForExist({ timeout: 30000 });
  assert.match(await details.getProperty("textContent"), /Greets you\./);
  assert.match(await details.getProperty("textContent"), /MIT/);
  const asked = await registry.requests();
  assert.ok(asked.some((path) => path.startsWith("/api/-/search?") && path.endsWith("query=hello")), asked.join("\n"));
});

test("the extensions installed for VS Code are listed with Install All", async () => {
  const row = await browser.$(`${view} .zx-vscode-item[data-ext="acme.hello"]`);
  await row.waitForExist({ timeout: 30000 });
  assert.match(await row.getProperty("textContent"), /1\.0\.0/);
  const installAll = await browser.$(`${view} button[data-action="install-all"]`);
  assert.equal(await installAll.getProperty("textContent"), "Install All (2)");
});
