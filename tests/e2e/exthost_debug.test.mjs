// e2e-file-timeout-ms: 300000
// Debugging and tasks of an editor extension in the real window (tests/fixtures/extensions/debug-tasks
// installed in the data folder, with its debug adapter): a breakpoint set with F9, a session started
// from Run and Debug that stops there and shows its call stack and a variable, Continue that ends it;
// then a task the extension provides, run from Run Task, whose output shows in its terminal.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke } from "./harness.mjs";
import { focusWindow, openPaletteWith, palette, press, type } from "./keys.mjs";
import { showSideView, waitGone, waitUntil } from "./views.mjs";
import { startWithExtension } from "./with_extension.mjs";

const fixture = resolve(import.meta.dirname, "../fixtures/extensions/debug-tasks");
let program;
let browser;
let scratch;
let project;

// Node starts the host, the extension and its adapter on a loaded machine: generous waits.
const waitFor = (fn, what, timeout = 60000) => waitUntil(browser, fn, what, timeout);

before(async () => {
  ({ scratch, project, program, browser } = await startWithExtension({
    label: "exthost-debug",
    fixture,
    id: "zolt-test.debug-tasks",
    files: {
      "app.js": Array.from({ length: 12 }, (_, i) => `const line${i + 1} = ${i + 1};`).join("\n") + "\n",
      ".vscode/launch.json": JSON.stringify({ version: "0.2.0", configurations: [{ type: "zoltmock", request: "launch", name: "Mock: Launch", program: "${workspaceFolder}/app.js" }] }, null, 2),
    },
  }));
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function paletteRun(chord, mode, text, rowText) {
  focusWindow();
  await openPaletteWith(browser, chord, mode);
  type(text);
  // Every key typed has arrived before a row is chosen, so none lands in the next list.
  await waitFor(async () => (await palette(browser))?.text.endsWith(text), `the palette did not get ${text}`);
  await waitFor(async () => (await palette(browser))?.rows.some((r) => r.includes(rowText)), `the palette does not offer ${rowText}`);
}

// Chooses a row of the list the palette shows, by a click on the row whose label starts so.
async function pickRow(rowText) {
  await waitFor(
    () =>
      browser.execute((t) => {
        const row = [...document.querySelectorAll(".palette-row")].find((r) => r.textContent.startsWith(t));
        row?.click();
        return !!row;
      }, rowText),
    `the list does not offer ${rowText}`,
  );
}

const sessionState = () => browser.execute(() => document.querySelector(".zv-debug-session")?.dataset.state ?? null);

test("a breakpoint set with F9 stops the session; the call stack and a variable show; Continue ends it", async () => {
  const file = join(project, "app.js");
  await paletteRun("ctrl+p", "files", "app.js", "app.js");
  press("Return");
  await waitFor(
    () => browser.execute((p) => [...document.querySelectorAll(".zv-editor-pane")].some((e) => e.dataset.path === p && e.querySelector(".view-lines")?.textContent.includes("line1")), file),
    "app.js did not open",
  );
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") != null), "the editor did not take the keyboard");
  await openPaletteWith(browser, "ctrl+g", "line");
  type("5");
  await waitFor(async () => (await palette(browser))?.rows[0] === "Go to line 5", "the line was not offered");
  press("Return");
  await waitFor(() => browser.execute(() => document.querySelector(".status-bar")?.textContent.includes("Ln 5, Col")), "the cursor did not go to line 5");
  press("F9");
  await waitFor(() => browser.execute(() => document.querySelectorAll(".monaco-editor .zv-breakpoint").length === 1), "no breakpoint in the gutter");

  await showSideView(browser, "Run and Debug");
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll('.zv-debug-breakpoints li')].some((li) => li.textContent.includes("app.js:5"))),
    "the breakpoint is not listed",
  );
  const start = await browser.$("button=Start Debugging");
  await start.waitForEnabled({ timeout: 60000 });
  await start.click();

  await waitFor(async () => (await sessionState()) === "stopped", "the session did not stop at the breakpoint");
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll(".zv-debug-stack li")].map((li) => li.dataset.frame).join(",") === "compute,main"),
    "the call stack is not shown",
  );
  const top = await browser.execute(() => document.querySelector(".zv-debug-stack li")?.textContent ?? "");
  assert.match(top, /app\.js:5/);
  await waitFor(
    () => browser.execute(() => document.querySelector('[data-variable="answer"]')?.textContent === "answer: 42"),
    "the variable is not shown",
  );
  // The launch went through the extension's resolver and the adapter printed to the debug console.
  await waitFor(
    () => browser.execute(() => document.querySelector('[data-pane="debugConsole"]')?.textContent.includes("fixture launching") ?? false),
    "the debug console does not show the adapter's output",
  );
  const launched = await browser.execute(() => document.querySelector('[data-pane="debugConsole"]').textContent);
  assert.ok(launched.includes(`fixture launching ${file}`), launched);

  await (await browser.$("button=Continue")).click();
  await waitGone(browser, ".zv-debug-session", "the session did not end", 60000);
  await waitFor(
    () => browser.execute(() => document.querySelector('[data-pane="debugConsole"]')?.textContent.includes("fixture program finished") ?? false),
    "the program's last output is not in the debug console",
  );
});

test("a task the extension provides runs from Run Task and its output shows", async () => {
  await paletteRun("ctrl+shift+p", "commands", "Tasks: Run Task", "Tasks: Run Task");
  await pickRow("Tasks: Run Task");
  await pickRow("say hello");
  // The task's terminal runs the shell line and ends; its screen keeps the output.
  let id = null;
  await waitFor(async () => {
    const list = await pageInvoke(browser, "terminal_list", {});
    const found = (list.ok ? list.value : []).find((t) => t.title === "Task - say hello");
    id = found?.id ?? null;
    return id !== null;
  }, "the task's terminal did not start");
  await waitFor(async () => {
    const screen = await pageInvoke(browser, "terminal_screen", { id });
    return screen.ok && screen.value.some((row) => row.includes("zolt-task-says-hello"));
  }, "the task's output is not on its terminal");
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll(".tab")].some((t) => t.textContent.includes("Task - say hello"))),
    "the task's pane did not open",
  );

  // A custom task runs in the extension's own terminal.
  await paletteRun("ctrl+shift+p", "commands", "Tasks: Run Task", "Tasks: Run Task");
  await pickRow("Tasks: Run Task");
  await pickRow("custom words");
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll('[data-pane="pty"]')].some((p) => p.textContent.includes("custom task says custom"))),
    "the custom task's output is not shown",
  );
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll('[data-pane="pty"]')].some((p) => p.dataset.exited === "3")),
    "the custom task's end is not shown",
  );
});
