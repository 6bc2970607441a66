// Real editor extensions in the real window: the built-in extensions of a well-known editor, packed as
// VSIX files by tests/fixtures/corpus/pack-corpus, are installed from the fake registry into a trusted
// folder; every one with code activates in the extension host with no error in the host's log, and
// merge-conflict draws its CodeLens over the conflict in an open file, markdown-language-features
// warns of a link to a missing file once the folder's settings turn its checks on, emmet expands an
// abbreviation and references-view fills its view; the Seti file icon theme, chosen
// as a user chooses it, draws its font's icons in the Explorer.
// e2e-cost-s: 43
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { channelNames, channelText, editorOf, errorLines, hostLog, installAll, openInEditor as openIn, packCorpusInto, runningExtensions as running, startRegistry } from "./corpus.mjs";
import { startProgram } from "./harness.mjs";
import { focusWindow, press } from "./keys.mjs";
import { openFolder, showSideView, treeRow, treeRowSelector, trustFolder, waitForPage, waitGone, waitUntil } from "./views.mjs";

// The packages of the corpus this file tries (the others have their own file).
const PACKAGES = ["merge-conflict", "git-base", "references-view", "emmet", "markdown-language-features", "json-language-features", "javascript", "markdown-basics", "theme-monokai", "theme-seti"];

let program;
let browser;
let scratch;
let project;
let registry;
let corpus;

// Node starts the host and several large extensions on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 45000) => waitUntil(browser, fn, what, timeout);

const CONFLICT = ["first line", "<<<<<<< HEAD", "ours", "=======", "theirs", ">>>>>>> topic", "last line", ""].join("\n");

// A file icon theme of images (the corpus's Seti draws with a font): an SVG for .txt files, another
// for every other file.
function writeTinyIconTheme(path) {
  const svg = (colour) => `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="${colour}"/></svg>`;
  const files = {
    "extension/package.json": JSON.stringify({
      name: "tiny-icons", publisher: "zolt-test", version: "1.0.0", engines: { vscode: "*" },
      contributes: { iconThemes: [{ id: "tiny-icons", label: "Tiny Icons", path: "./theme/tiny.json" }] },
    }),
    "extension/theme/tiny.json": JSON.stringify({
      iconDefinitions: { _txt: { iconPath: "../images/txt.svg" }, _file: { iconPath: "../images/file.svg" } },
      file: "_file",
      fileExtensions: { txt: "_txt" },
    }),
    "extension/images/txt.svg": svg("#e04040"),
    "extension/images/file.svg": svg("#40a040"),
  };
  const script = "import json, sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n    for n, t in json.load(sys.stdin).items(): z.writestr(n, t)\n";
  execFileSync("python3", ["-c", script, path], { input: JSON.stringify(files) });
}

const openInEditor = (path) => openIn(browser, path);
const runningExtensions = () => running(browser);

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-exthost-corpus-")));
  const root = join(scratch, "registry");
  corpus = packCorpusInto(root).filter((entry) => PACKAGES.includes(entry.package));
  writeTinyIconTheme(join(root, "zolt-test.tiny-icons-1.0.0.vsix"));
  registry = await startRegistry(root);
  project = join(scratch, "project");
  mkdirSync(project);
  writeFileSync(join(project, "conflict.txt"), CONFLICT);
  writeFileSync(join(project, "notes.md"), "# Notes\n\nSee [the data](data.json).\n");
  writeFileSync(join(project, "data.json"), '{ "name": "zolt",, }\n');
  writeFileSync(join(project, "app.js"), "console.log('zolt');\n");
  writeFileSync(join(project, "page.html"), "<body>\nul>li");
  writeFileSync(join(project, "links.md"), "# Links\n\nSee [the plan](missing.md).\n");
  mkdirSync(join(project, ".vscode"));
  writeFileSync(join(project, ".vscode", "settings.json"), '{ "markdown.validate.enabled": true }\n');
  process.env.ZOLT_OPENVSX_URL = registry.url;
  program = await startProgram({ dataDir: join(scratch, "data") });
  browser = program.browser;
  await waitForPage(browser);
  // Installed through the registry before the folder opens, so the host the trusted folder starts
  // loads them all at once.
  await installAll(browser, [...corpus, { id: "zolt-test.tiny-icons" }]);
  await openFolder(browser, project);
  await trustFolder(browser);
  // The conflict is open while the host starts and merge-conflict activates, as with a file the
  // window reopens: its CodeLens must still come.
  await openInEditor(join(project, "conflict.txt"));
});

after(async () => {
  await program?.stop();
  registry?.child.kill();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("merge-conflict draws its CodeLens over a conflict", async () => {
  const file = join(project, "conflict.txt");
  await waitFor(
    () =>
      browser.execute(
        (s) => [...document.querySelectorAll(`${s} .codelens-decoration a`)].map((a) => a.textContent).join("|"),
        editorOf(file),
      ).then((text) => /Accept Current Change/.test(text) && /Accept Incoming Change/.test(text)),
    "merge-conflict's CodeLens did not appear",
  );
});

test("every corpus extension with code activates with no error in the host's log", async () => {
  // Files of their languages start the extensions that wait for one.
  await openInEditor(join(project, "notes.md"));
  await openInEditor(join(project, "data.json"));
  const withCode = corpus.filter((entry) => typeof entry.main === "string");
  assert.ok(withCode.length >= 5, `the corpus has too few extensions with code: ${withCode.map((e) => e.id)}`);
  // Those that wait for a command of theirs (references-view) are started by running it.
  await browser.execute(() => window.__zoltAutomation.runCommand("references-view.clearHistory"));
  // A row reads "{name}Active · activated in N ms", "{name}Activation failed: …" or "{name}Not activated yet";
  // the extensions without code are never activated, so every active row is one with code.
  let rows = [];
  await waitFor(async () => {
    rows = await runningExtensions();
    return rows.filter((row) => /Active/.test(row)).length >= withCode.length || rows.some((row) => /Activation failed/.test(row));
  }, "not every extension with code became active").catch((error) => {
    throw new Error(`${error.message}; running extensions: ${JSON.stringify(rows)}`);
  });
  assert.deepEqual(rows.filter((row) => /Activation failed|Activating/.test(row)), [], "some extensions did not activate");
  assert.equal(rows.filter((row) => /Active/.test(row)).length, withCode.length, `rows: ${JSON.stringify(rows)}`);

  const log = await hostLog(browser);
  assert.deepEqual(errorLines(log), [], "the host logged errors or an extension's code threw");
  // The extensions' own channels (their language clients' logs) report failed requests there.
  for (const name of await channelNames(browser)) {
    if (name === "Extension Host") continue;
    let text = null;
    await waitFor(async () => (text = await channelText(browser, name)) !== null, `the ${name} channel did not show`);
    assert.deepEqual(errorLines(text), [], `errors in the ${name} channel`);
  }
});

test("markdown-language-features marks a link to a missing file, with the folder's settings", async () => {
  const file = join(project, "links.md");
  await openInEditor(file);
  await waitFor(() => browser.execute((s) => !!document.querySelector(`${s} .squiggly-warning`), editorOf(file)), "the broken link is not marked");
  await browser.execute(() => document.querySelector('[data-status="problems"]').click());
  let rows = [];
  await waitFor(async () => {
    rows = await browser.execute((path) => [...document.querySelectorAll(".zv-problem")].filter((r) => r.dataset.path === path).map((r) => ({ severity: r.dataset.severity, text: r.textContent })), file);
    return rows.length > 0;
  }, "the Problems pane shows no row for the link").catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(rows)}`);
  });
  assert.equal(rows.length, 1, JSON.stringify(rows));
  assert.equal(rows[0].severity, "warning");
  assert.match(rows[0].text, /File does not exist at path: .*missing\.md/);
  assert.match(await browser.execute(() => document.querySelector('[data-status="problems"]').textContent), /\b1 warning\b/);
});

const suggestions = () =>
  browser.execute(() => [...document.querySelectorAll(".suggest-widget.visible .monaco-list-row")].map((row) => row.getAttribute("aria-label") ?? row.textContent));

test("emmet offers ul>li in an HTML file and expands it", async () => {
  const file = join(project, "page.html");
  await openInEditor(file);
  // Until emmet has activated and registered its provider the list lacks the item: ask again.
  await waitFor(async () => {
    await browser.execute((s) => document.querySelector(`${s} .view-lines`).click(), editorOf(file));
    focusWindow();
    press("Escape", "ctrl+End", "ctrl+space");
    return waitUntil(browser, async () => (await suggestions()).some((label) => label.startsWith("ul>li")), "no item yet", 5000).then(() => true, () => false);
  }, "emmet did not offer ul>li");
  press("Return");
  await waitFor(() => browser.execute((s) => document.querySelector(`${s} .view-lines`).textContent.includes("<li></li>"), editorOf(file)), "ul>li was not expanded");
  press("Escape", "ctrl+z");
});

test("references-view shows the references it found in its own view", async () => {
  const file = join(project, "links.md");
  await openInEditor(file);
  await browser.execute((s) => document.querySelector(`${s} .view-lines`).click(), editorOf(file));
  focusWindow();
  press("ctrl+Home");
  // On the heading: the markdown language server's references through vscode.executeReferenceProvider.
  await browser.execute(() => window.__zoltAutomation.runCommand("references-view.findReferences"));
  let seen = null;
  await waitFor(async () => {
    seen = await browser.execute(() => ({
      side: document.querySelector("aside.side-bar")?.dataset.sideView,
      rows: [...document.querySelectorAll('[data-tree="references-view.tree"] [role="treeitem"]')].map((r) => r.textContent),
    }));
    return seen.side === "ext:references-view" && seen.rows.some((row) => row.startsWith("links.md"));
  }, "the References view did not show links.md").catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
  });
});

test("json-language-features runs its language server in a worker and marks a JSON syntax error", async () => {
  const file = join(project, "data.json");
  await openInEditor(file);
  await waitFor(() => browser.execute((s) => !!document.querySelector(`${s} .squiggly-error`), editorOf(file)), "the JSON error is not marked");
});

// The icon of an Explorer row: the theme's definition and font, or the built-in icon's name.
const explorerIcon = (path) =>
  browser.execute((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    const font = el.dataset.iconFont ?? null;
    return {
      definition: el.dataset.iconDefinition ?? null,
      builtin: el.dataset.icon ?? null,
      text: el.textContent,
      font,
      fontReady: !!font && getComputedStyle(el).fontFamily.includes(font) && document.fonts.check(`16px "${font}"`),
    };
  }, `${treeRowSelector(path)} .zv-entry-icon`);

test("a file icon theme from an extension draws its icons in the Explorer; an unknown one says so", async () => {
  const md = join(project, "notes.md");
  const js = join(project, "app.js");
  await showSideView(browser, "Explorer");
  await treeRow(browser, js);

  // A name that no installed theme has: a notice, and the built-in icons stay.
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.openSettings"));
  const field = '.settings-page input[aria-label="Workbench: File icon theme"]';
  await waitFor(() => browser.execute((s) => !!document.querySelector(s), field), "the File icon theme field did not show");
  await browser.execute((s) => {
    const el = document.querySelector(s);
    el.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, "no-such-icons");
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  }, field);
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll(".toast")].some((t) => t.textContent.includes('File icon theme "no-such-icons" is not installed'))),
    "no notice said the icon theme is not installed",
  );
  await browser.execute(() => document.querySelector('.settings-page [aria-label="Close Settings"]')?.click());
  await showSideView(browser, "Explorer");
  assert.deepEqual(await explorerIcon(md).then((i) => [i?.definition, i?.builtin]), [null, "markdown"]);

  // Chosen from "Preferences: File Icon Theme" by its localised label.
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.selectIconTheme"));
  const label = "Seti (Visual Studio Code)";
  await waitFor(
    () => browser.execute((t) => {
      const row = [...document.querySelectorAll(".palette-row")].find((r) => r.textContent.startsWith(t));
      row?.click();
      return !!row;
    }, label),
    `${label} was not offered`,
  );
  let icons = [];
  await waitFor(async () => {
    icons = [await explorerIcon(md), await explorerIcon(js)];
    return icons.every((i) => i?.fontReady);
  }, "the Explorer rows did not take the theme's icons").catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(icons)}`);
  });
  // Seti's own glyphs: markdown by its language, JavaScript too (the theme names no .js ending).
  assert.deepEqual(icons.map((i) => [i.definition, i.text]), [["_markdown", "\uE060"], ["_javascript", "\uE051"]]);
  // The open editors' tabs and the quick-open rows draw through the same icons.
  // (Files opened from the Explorer share one preview tab: the last, data.json, is the one left.)
  let tabs = [];
  await waitFor(async () => {
    tabs = await browser.execute(() => [...document.querySelectorAll(".tab-icon")].map((el) => el.dataset.iconDefinition ?? el.dataset.icon ?? null));
    return tabs.includes("_json");
  }, "the data.json tab did not take the theme's icon").catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(tabs)}`);
  });
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.quickOpen"));
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll(".palette-row .palette-file-icon")].some((el) => el.dataset.iconDefinition === "_javascript")),
    "the quick-open row of app.js did not show the theme's icon",
  );
  if (process.env.ZOLT_E2E_SHOT) await browser.saveScreenshot(process.env.ZOLT_E2E_SHOT);
  focusWindow();
  press("Escape");
  await waitGone(browser, ".palette-input", "the quick-open list did not close");
});

test("an icon theme of images shows each file's image, read from the extension's folder", async () => {
  await showSideView(browser, "Explorer");
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.selectIconTheme"));
  await waitFor(
    () => browser.execute(() => {
      const row = [...document.querySelectorAll(".palette-row")].find((r) => r.textContent.startsWith("Tiny Icons"));
      row?.click();
      return !!row;
    }),
    "Tiny Icons was not offered",
  );
  const image = (path) =>
    browser.execute((s) => {
      const el = document.querySelector(s);
      return el instanceof HTMLImageElement && el.complete && el.naturalWidth === 16
        ? { definition: el.dataset.iconDefinition, src: el.src.slice(0, 26) }
        : null;
    }, `${treeRowSelector(path)} img.zv-entry-icon`);
  let seen = [];
  await waitFor(async () => {
    seen = [await image(join(project, "conflict.txt")), await image(join(project, "app.js"))];
    return seen.every(Boolean);
  }, "the rows did not show the theme's images").catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
  });
  assert.deepEqual(seen, [
    { definition: "_txt", src: "data:image/svg+xml;base64," },
    { definition: "_file", src: "data:image/svg+xml;base64," },
  ]);
});
