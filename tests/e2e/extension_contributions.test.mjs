// e2e-file-timeout-ms: 300000
// What an editor extension contributes without running code, in the real window (the fixture
// tests/fixtures/extensions/ember installed in the data folder): the texts its manifest names by
// placeholder read as words in the Extensions view and the palette, and its colour theme, chosen in
// the palette, colours the editor's background and tokens and the window's own colours; its TextMate
// grammar colours a file of its language, and its language configuration comments a line.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { focusWindow, palette, press, type } from "./keys.mjs";
import { showSideView, treeRow, waitUntil } from "./views.mjs";
import { startWithExtension } from "./with_extension.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/ember");
const PLACEHOLDER = /%[A-Za-z0-9_.-]+%/;
let program;
let browser;
let scratch;
let project;

// Node starts the host on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 90000) => waitUntil(browser, fn, what, timeout);

before(async () => {
  ({ scratch, project, program, browser } = await startWithExtension({
    label: "ext-contributions",
    fixture,
    id: "zolt-tests.ember",
    files: { "lamp.js": "// a lamp\nconst flame = 'warm';\n", "wick.embr": "light the wick\n# then wait\ndouse it\n" },
  }));
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function openPalette() {
  focusWindow();
  press("ctrl+shift+p");
  await waitFor(async () => (await palette(browser))?.mode === "commands", "the palette did not open");
}

test("the manifest's placeholders read as words in the Extensions view and the palette", async () => {
  await showSideView(browser, "Extensions");
  const row = '.zv-ext-installed[data-extension="zolt-tests.ember"]';
  await waitFor(() => browser.execute((s) => !!document.querySelector(s), row), "the installed extension is not listed");
  const listed = await browser.execute((s) => document.querySelector(s).textContent, row);
  assert.match(listed, /Ember Theme/);
  const side = await browser.execute(() => document.querySelector("aside.side-bar").textContent);
  assert.doesNotMatch(side, PLACEHOLDER);

  await openPalette();
  type("Say Hello");
  // The command is listed once the host has started the extension.
  await waitFor(async () => (await palette(browser))?.rows.some((r) => r.includes("Ember: Say Hello")), "the palette does not list the command in words");
  for (const text of ["Ember", ""]) {
    press("ctrl+a");
    if (text) type(text);
    else press("BackSpace");
    await waitFor(async () => (await palette(browser))?.text === text, "the palette did not take the text");
    const { rows } = await palette(browser);
    assert.deepEqual(rows.filter((r) => PLACEHOLDER.test(r)), []);
  }
  press("Escape");
  await waitFor(async () => (await palette(browser)) === null, "the palette did not close");
});

test("choosing the extension's colour theme colours the editor and the window", async () => {
  const file = join(project, "lamp.js");
  const editor = `.zv-monaco[data-editor-path="${file}"]`;
  await showSideView(browser, "Explorer");
  await (await treeRow(browser, file)).click();
  await waitFor(() => browser.execute((s) => !!document.querySelector(`${s} .view-lines`), editor), "the file did not open");
  const background = () =>
    browser.execute((s) => getComputedStyle(document.querySelector(`${s} .monaco-editor-background`)).backgroundColor, editor);
  assert.notEqual(await background(), "rgb(43, 26, 18)");

  await openPalette();
  type("Color Theme");
  await waitFor(async () => (await palette(browser))?.rows.some((r) => r.includes("Preferences: Color Theme")), "no colour theme command");
  press("Return");
  await waitFor(async () => (await palette(browser))?.rows.some((r) => r.includes("Ember Night")), "the picker does not offer the theme");
  type("Ember Night");
  await waitFor(async () => (await palette(browser))?.rows[0]?.includes("Ember Night"), "the theme is not the first choice");
  press("Return");

  await waitFor(async () => (await background()) === "rgb(43, 26, 18)", "the editor's background is not the theme's");
  // The tokens are coloured once the language's mode has coloured the line.
  const keyword = () =>
    browser.execute((s) => {
      const span = [...document.querySelectorAll(`${s} .view-line span span`)].find((e) => e.textContent.trim() === "const");
      return span ? getComputedStyle(span).color : null;
    }, editor);
  await waitFor(async () => (await keyword()) === "rgb(255, 122, 61)", "the keyword is not in the theme's colour", 30000).catch(async (failure) => {
    const line = await browser.execute((s) => document.querySelector(`${s} .view-lines`)?.innerHTML, editor);
    throw new Error(`${failure.message}; the lines: ${line}`);
  });
  const window = await browser.execute(() => ({
    side: getComputedStyle(document.querySelector("aside.side-bar")).backgroundColor,
    variable: getComputedStyle(document.documentElement).getPropertyValue("--status-bar").trim(),
  }));
  assert.deepEqual(window, { side: "rgb(36, 21, 15)", variable: "#7a2e10" });
});

test("the extension's grammar colours a file of its language, and its line comment applies", async () => {
  const file = join(project, "wick.embr");
  const editor = `.zv-monaco[data-editor-path="${file}"]`;
  await showSideView(browser, "Explorer");
  await (await treeRow(browser, file)).click();
  await waitFor(() => browser.execute((s) => !!document.querySelector(`${s} .view-lines`), editor), "the file did not open");
  const colourOf = (word) =>
    browser.execute(
      (s, word) => {
        const span = [...document.querySelectorAll(`${s} .view-line span span`)].find((e) => e.textContent.replace(/\u00a0/g, " ").trim() === word);
        return span ? { color: getComputedStyle(span).color, style: getComputedStyle(span).fontStyle } : null;
      },
      editor,
      word,
    );
  // The keywords and the comment take the colour theme's colours for their scopes.
  // The editor colours a file a few lines at a time, and a busy machine gives it fewer lines a turn.
  await waitFor(async () => (await colourOf("light"))?.color === "rgb(255, 122, 61)", "the grammar did not colour the keyword", 30000);
  const wanted = [
    ["douse", { color: "rgb(255, 122, 61)", style: "normal" }],
    ["# then wait", { color: "rgb(154, 123, 95)", style: "italic" }],
  ];
  let seen = [];
  await waitFor(
    async () => {
      seen = [];
      for (const [word] of wanted) seen.push(await colourOf(word));
      return JSON.stringify(seen) === JSON.stringify(wanted.map(([, look]) => look));
    },
    () => `the later lines are not coloured as their scopes say: ${JSON.stringify(seen)}`,
    30000,
  );
  const language = await browser.execute((s) => document.querySelector(s).closest("[data-language]")?.dataset.language ?? null, editor);

  // Toggling the line comment on the first line uses the language's "#".
  await browser.execute((s) => document.querySelector(`${s} .view-lines`).click(), editor);
  focusWindow();
  press("ctrl+Home", "ctrl+slash");
  await waitFor(
    () => browser.execute((s) => document.querySelector(`${s} .view-line`)?.textContent.replace(/\u00a0/g, " ") === "# light the wick", editor),
    `the line comment of the language was not used (language ${language})`,
    30000,
  );
});
