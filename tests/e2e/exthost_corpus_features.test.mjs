// Real editor extensions in the real window, part two: the language features, editing aids and
// themes of the corpus's second set (tests/fixtures/corpus), installed from the fake registry into a
// trusted folder, each tried once for its main feature the way a user meets it.
// Twenty-five extensions to install, a language server or two per case and a restart of the program:
// e2e-file-timeout-ms: 360000
// e2e-cost-s: 86
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { channelNames, channelText, editorOf, errorLines, hostLog, installAll, openInEditor, packCorpusInto, runningExtensions, startRegistry } from "./corpus.mjs";
import { pageInvoke, startProgram } from "./harness.mjs";
import { closePalette, focusWindow, palette, press, type } from "./keys.mjs";
import { openFolder, setField, showSideView, treeRow, trustFolder, waitForPage, waitUntil } from "./views.mjs";

// The packages this file tries (the first set has exthost_corpus.test.mjs).
const PACKAGES = [
  "npm", "css-language-features", "html-language-features", "configuration-editing", "extension-editing", "simple-browser",
  "media-preview", "markdown-math", "ipynb", "typescript-basics", "rust", "python", "cpp", "yaml", "docker", "shellscript",
  "go", "sql", "theme-abyss", "theme-quietlight", "theme-kimbie-dark", "theme-defaults",
  // The Markdown preview of markdown-math, and JSON for settings.json.
  "markdown-language-features", "markdown-basics", "json-language-features",
];

let program;
let browser;
let scratch;
let project;
let registry;
let site;

// Node starts the host and several large extensions on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 45000) => waitUntil(browser, fn, what, timeout);

const editorText = (path) => browser.execute((s) => document.querySelector(`${s} .view-lines`)?.textContent ?? "", editorOf(path));

// Puts the caret at the end of an open file's text, with the X keyboard focus in its editor.
async function caretAtEnd(path) {
  await browser.execute((s) => document.querySelector(`${s} .view-lines`).click(), editorOf(path));
  focusWindow();
  press("Escape", "ctrl+End");
}

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-exthost-corpus2-")));
  const root = join(scratch, "registry");
  // extension-editing is installed later, while the host runs.
  const corpus = packCorpusInto(root).filter((entry) => PACKAGES.includes(entry.package) && entry.package !== "extension-editing");
  registry = await startRegistry(root);
  project = join(scratch, "project");
  mkdirSync(project);
  writeFileSync(join(project, "page.html"), "<body>\n");
  writeFileSync(join(project, "colours.ts"), '// note\nconst s = "text";\n');
  writeFileSync(join(project, "style.css"), "a {\n  color: #ff0000;\n}\n");
  // A 2x2 PNG.
  writeFileSync(join(project, "dot.png"), Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==", "base64"));
  writeFileSync(join(project, "math.md"), "# Math\n\nThe square $x^2$ here.\n");
  mkdirSync(join(project, ".vscode"));
  writeFileSync(join(project, ".vscode", "settings.json"), '{\n  "window.title": "');
  process.env.ZOLT_OPENVSX_URL = registry.url;
  program = await startProgram({ dataDir: join(scratch, "data") });
  browser = program.browser;
  await waitForPage(browser);
  await installAll(browser, corpus);
  await openFolder(browser, project);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  registry?.child.kill();
  site?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("html-language-features closes a tag from its language server, with no error in the host's log", async () => {
  const file = join(project, "page.html");
  await openInEditor(browser, file);
  // Until the extension's server answers, typing the tag closes nothing: type it again.
  await waitFor(async () => {
    await caretAtEnd(file);
    type("<section>");
    const closed = await waitUntil(browser, async () => (await editorText(file)).includes("</section>"), "not yet", 5000).then(() => true, () => false);
    if (!closed) press("ctrl+z", "ctrl+z", "ctrl+z");
    return closed;
  }, "no closing tag came for <section>");
  assert.match(await editorText(file), /<section><\/section>/);
  assert.deepEqual(errorLines(await hostLog(browser)), [], "the host logged errors");
});

const suggestions = () =>
  browser.execute(() => [...document.querySelectorAll(".suggest-widget.visible .monaco-list-row")].map((row) => row.getAttribute("aria-label") ?? row.textContent));

// Asks for completions at the end of a file until one matching `wanted` is offered.
async function offered(file, wanted, what) {
  let seen = [];
  await waitFor(async () => {
    await caretAtEnd(file);
    press("ctrl+space");
    return waitUntil(browser, async () => (seen = await suggestions()).some((label) => wanted.test(label)), "no item yet", 5000).then(() => true, () => false);
  }, () => `${what}: ${JSON.stringify(seen)}`);
  focusWindow();
  // The key reaches the page a moment after xdotool sends it: the next step must not race it.
  press("Escape");
  await waitFor(async () => (await suggestions()).length === 0, "Escape did not close the suggestions");
}

test("configuration-editing completes a setting's value in settings.json", async () => {
  const file = join(project, ".vscode", "settings.json");
  await showSideView(browser, "Explorer");
  await (await treeRow(browser, join(project, ".vscode"))).click();
  await openInEditor(browser, file);
  // Its window.title completion offers the title's variables, which only it knows.
  await offered(file, /\$\{activeEditorShort\}/, "no ${activeEditorShort} for window.title");
});

// The frame of the webview pane an extension shows.
const webviewFrame = (extension) => `[data-pane="webview"][data-extension="${extension}"] iframe`;

// Runs `fn` inside that frame; fails when it is not there.
async function inWebview(extension, fn) {
  const frame = await browser.$(webviewFrame(extension));
  await browser.switchToFrame(frame);
  try {
    return await fn();
  } finally {
    await browser.switchToParentFrame();
  }
}

test("markdown-math's KaTeX styles reach the Markdown preview from its own folder", async () => {
  const file = join(project, "math.md");
  await openInEditor(browser, file);
  await browser.execute(() => window.__zoltAutomation.runCommand("markdown.showPreview"));
  const preview = "vscode.markdown-language-features";
  await waitFor(() => browser.execute((s) => !!document.querySelector(s), webviewFrame(preview)), "no preview opened");
  let seen = null;
  await waitFor(async () => {
    seen = await inWebview(preview, () =>
      browser.execute(() => {
        const sheet = [...document.styleSheets].find((s) => /katex/.test(s.href ?? ""));
        let rules = -1;
        try {
          rules = sheet ? sheet.cssRules.length : -1;
        } catch {
          rules = -2;
        }
        const mathml = document.querySelector(".katex .katex-mathml");
        return { sheet: sheet?.href ?? null, rules, mathml: mathml ? getComputedStyle(mathml).position : null };
      }),
    ).catch(() => null);
    return seen?.rules > 0 && seen.mathml === "absolute";
  }, () => `the preview did not take KaTeX's stylesheet: ${JSON.stringify(seen)}`);
  assert.match(seen.sheet, /markdown-math/);
});

test("with the keyboard in the Markdown preview, Ctrl+Shift+P still opens the palette", async () => {
  const preview = "vscode.markdown-language-features";
  await waitFor(() => browser.execute((s) => !!document.querySelector(s), webviewFrame(preview)), "no preview is open");
  await inWebview(preview, async () => {
    await (await browser.$("body")).click();
    await waitFor(() => browser.execute(() => document.hasFocus()), "the preview did not take the keyboard");
  });
  focusWindow();
  press("ctrl+shift+p");
  await waitFor(async () => (await palette(browser))?.mode === "commands" || !!(await palette(browser))?.text?.startsWith(">"), "the palette did not open");
  focusWindow();
  // Closed before the next test opens a picker, which a late Escape would close instead.
  await closePalette(browser);
});

// Chooses a colour theme from "Preferences: Color Theme" by its label.
async function chooseColorTheme(label) {
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.selectTheme"));
  await waitFor(
    () => browser.execute((t) => {
      const row = [...document.querySelectorAll(".palette-row")].find((r) => r.textContent.startsWith(t));
      row?.click();
      return !!row;
    }, label),
    `${label} was not offered`,
  );
  await waitFor(() => browser.execute((t) => document.documentElement.dataset.colorTheme === t, label), `${label} did not apply`);
}

// The colour the editor draws the first span holding `text` with, as "rgb(…)".
const spanColour = (path, text) =>
  browser.execute(
    (s, t) => {
      const span = [...document.querySelectorAll(`${s} .view-lines span span`)].find((el) => el.textContent.includes(t));
      return span ? getComputedStyle(span).color : null;
    },
    editorOf(path),
    text,
  );

test("under Dark+ a TypeScript grammar's comment and string punctuation take the comment and string colours", async () => {
  await chooseColorTheme("Dark+");
  const file = join(project, "colours.ts");
  await openInEditor(browser, file);
  let seen = [];
  await waitFor(async () => {
    seen = [await spanColour(file, "//"), await spanColour(file, '"'), await spanColour(file, "const")];
    // #6a9955 for the comment with its "//", #ce9178 for the string with its quotes, #569cd6 for the keyword.
    return seen[0] === "rgb(106, 153, 85)" && seen[1] === "rgb(206, 145, 120)" && seen[2] === "rgb(86, 156, 214)";
  }, () => `the colours are ${JSON.stringify(seen)}`);
});

// The palette's command rows for a query, as the user types it after ">".
async function paletteRows(query) {
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.showCommands"));
  await waitFor(() => browser.execute(() => !!document.querySelector(".palette-input")), "the palette did not open");
  await setField(browser, ".palette-input", `>${query}`);
  let rows = [];
  // The rows follow the text once it is taken.
  await waitFor(async () => {
    const seen = await palette(browser);
    rows = seen?.rows ?? [];
    return seen?.text === `>${query}`;
  }, "the palette did not take the query");
  await new Promise((done) => setTimeout(done, 0));
  rows = (await palette(browser))?.rows ?? [];
  focusWindow();
  await closePalette(browser);
  return rows;
}

test("the palette leaves out commands an extension hides from it or registers only in code", async () => {
  // Under a Markdown editor, markdown-language-features' clause offers its preview command.
  await openInEditor(browser, join(project, "math.md"));
  await waitFor(async () => (await paletteRows("Markdown: Open Preview")).some((row) => row.startsWith("Markdown: Open Preview")), "Markdown: Open Preview is not offered beside a Markdown file");
  // "when": "false" (npm), "isWeb" (Simple Browser), and a command markdown-language-features registers in code only.
  for (const query of ["Get Configured Package Manager", "Simple Browser: Show", "vscodeMarkdownLanguageservice"]) {
    const rows = await paletteRows(query);
    assert.deepEqual(rows.filter((row) => row.includes(query)), [], `${query} is offered: ${JSON.stringify(rows)}`);
  }
});

// WCAG's contrast ratio of two "rgb(…)" colours.
function contrast(a, b) {
  const luminance = (text) => {
    const [r, g, b2] = text.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

test("under Light+ the workbench takes the light base: the active tab's title is readable, the side bar light", async () => {
  await chooseColorTheme("Light+");
  let seen = null;
  await waitFor(async () => {
    seen = await browser.execute(() => {
      const title = document.querySelector(".dv-active-group .dv-active-tab .tab-title") ?? document.querySelector(".dv-active-tab .tab-title");
      if (!title) return null;
      let el = title;
      let background = "rgba(0, 0, 0, 0)";
      while (el && /rgba\(0, 0, 0, 0\)|transparent/.test(background)) {
        background = getComputedStyle(el).backgroundColor;
        el = el.parentElement;
      }
      const side = document.querySelector("aside.side-bar");
      return { base: document.documentElement.dataset.theme, fg: getComputedStyle(title).color, background, side: side ? getComputedStyle(side).backgroundColor : null };
    });
    return seen?.base === "zolt-light";
  }, () => `the light base did not apply: ${JSON.stringify(seen)}`);
  assert.ok(contrast(seen.fg, seen.background) >= 4.5, `the tab title ${seen.fg} on ${seen.background}`);
  assert.notEqual(seen.side, "rgb(24, 26, 28)");
  if (process.env.ZOLT_E2E_SHOT) await browser.saveScreenshot(process.env.ZOLT_E2E_SHOT);
  await chooseColorTheme("Dark+");
});

test("css-language-features' colour swatches replace the editor's own: one per colour", async () => {
  const file = join(project, "style.css");
  await openInEditor(browser, file);
  const swatches = () => browser.execute((s) => document.querySelectorAll(`${s} .colorpicker-color-decoration`).length, editorOf(file));
  // The extension's language server is up once its client's channel is there.
  await waitFor(async () => (await channelNames(browser)).some((name) => /CSS/.test(name)), "css-language-features did not start its server");
  await waitFor(async () => (await swatches()) >= 1, "no colour swatch");
  // Both services would draw two; a few seconds give the second time to come.
  const doubled = await waitUntil(browser, async () => (await swatches()) > 1, "one swatch", 4000).then(() => true, () => false);
  assert.equal(doubled, false, "two swatches for one colour");
});

test("media-preview's image preview, a builtin custom editor, opens a PNG", async () => {
  const file = join(project, "dot.png");
  await showSideView(browser, "Explorer");
  await (await treeRow(browser, file)).click();
  const preview = "vscode.media-preview";
  await waitFor(() => browser.execute((s) => !!document.querySelector(s), webviewFrame(preview)), "the image did not open in media-preview's editor");
  let seen = null;
  await waitFor(async () => {
    seen = await inWebview(preview, () => browser.execute(() => [...document.images].map((img) => ({ width: img.naturalWidth, src: img.src.slice(0, 40) })))).catch(() => null);
    return Array.isArray(seen) && seen.some((img) => img.width === 2);
  }, () => `the preview did not draw the image: ${JSON.stringify(seen)}`);
});

test("an extension installed from outside the page while the host runs is loaded without a restart", async () => {
  const row = async () => (await runningExtensions(browser)).find((r) => r.startsWith("Extension Authoring")) ?? null;
  assert.ok((await runningExtensions(browser)).some((r) => /Active/.test(r)), "the host is not running extensions");
  // As an agent or a script asks for it, not the page's Extensions view.
  const answer = await pageInvoke(browser, "ext_install", { id: "vscode.extension-editing", version: null }, { timeout: 60000 });
  assert.ok(answer.ok, JSON.stringify(answer.value));
  let seen = null;
  await waitFor(async () => {
    seen = await row();
    return !!seen && !/Not loaded by the extension host/.test(seen);
  }, () => `extension-editing is listed as ${JSON.stringify(seen)}`);
});

test("no extension of the set fails to activate, and neither the host's log nor an extension's channel reports an error", async () => {
  const rows = await runningExtensions(browser);
  assert.deepEqual(rows.filter((row) => /Activation failed/.test(row)), [], "some extensions did not activate");
  assert.deepEqual(errorLines(await hostLog(browser)), [], "the host logged errors or an extension's code threw");
  for (const name of await channelNames(browser)) {
    if (name === "Extension Host") continue;
    let text = null;
    await waitFor(async () => (text = await channelText(browser, name)) !== null, `the ${name} channel did not show`);
    assert.deepEqual(errorLines(text), [], `errors in the ${name} channel`);
  }
});

// A page served on 127.0.0.1, as a developer's local server serves one.
async function startSite() {
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end('<!doctype html><title>Local</title><h1 id="local">Served on loopback</h1>');
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// The text of the local page inside Simple Browser's frame (null until it shows).
const simpleBrowserPage = () =>
  inWebview("vscode.simple-browser", async () => {
    const inner = await browser.$("iframe");
    if (!(await inner.isExisting())) return null;
    await browser.switchToFrame(inner);
    try {
      return await browser.execute(() => document.getElementById("local")?.textContent ?? null);
    } finally {
      await browser.switchToParentFrame();
    }
  }).catch(() => null);

// Last: it restarts the program.
test("Simple Browser shows a page served on 127.0.0.1, and shows it again after a restart", async () => {
  site = await startSite();
  // Its "Show" command is for the web build's palette only; run as the command it is.
  await browser.execute(() => window.__zoltAutomation.runCommand("simpleBrowser.show"));
  await waitFor(() => browser.execute(() => document.activeElement === document.querySelector("[data-quick-input] input.palette-input")), "Simple Browser did not ask for an address");
  focusWindow();
  type(site.url);
  press("Return");
  await waitFor(async () => (await simpleBrowserPage()) === "Served on loopback", "Simple Browser did not show the local page");
  // The page's state (its address) is saved with the layout before the program ends.
  await waitFor(async () => {
    const saved = await pageInvoke(browser, "workspace_session_load", {});
    if (!saved.ok || typeof saved.value !== "string") return false;
    const panels = Object.values(JSON.parse(saved.value).layout?.panels ?? {});
    return panels.some((p) => p.params?.viewType === "simpleBrowser.view" && p.params?.state?.url === site.url);
  }, "the Simple Browser pane was not saved with its address");

  await program.stop();
  program = await startProgram({ dataDir: join(scratch, "data") });
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, project);
  await waitFor(async () => (await simpleBrowserPage()) === "Served on loopback", async () =>
    `the page did not come back: ${await browser.execute(() => document.querySelector('[data-pane="webview"]')?.textContent ?? "no webview pane")}`,
  );
  assert.deepEqual(errorLines(await hostLog(browser)), [], "the host logged errors");
});
