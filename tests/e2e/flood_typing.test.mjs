// Typing in the code editor while twenty shells print as fast as they can: every line typed arrives
// whole and in order. Twenty floods used to take the processor from the threads that carry keys to
// the page; keys came seconds late, and a Return could go missing (two typed lines joined).
// Under the sanitizer on two busy processors it took over three minutes, most of it the floods' end.
// e2e-file-timeout-ms: 420000
// e2e-cost-s: 44
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { focusWindow, press } from "./keys.mjs";
import { closeAllTerminals, openTerminals, paneSessionIds, typeInto } from "./terminals.mjs";
import { openFolder, treeRow, waitUntil } from "./views.mjs";

const SHELLS = 20;
const LINES = 8;
let program;
let browser;
let root;

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-flood-typing-")));
  writeFileSync(join(root, "typed.txt"), "");
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await pageInvoke(browser, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await openFolder(browser, root);
  await treeRow(browser, join(root, "typed.txt"));
});

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

// Line n ends in a word no other line has, so that no suggestion of the editor's is open when its
// Return comes (Return would take the suggestion).
const lineText = (n) => `abcdefg hijk zq${n}`;
const keysOf = (text) => [...text].map((c) => (c === " " ? "space" : c));

test("every line typed in the editor beside twenty flooding shells arrives whole and in order", async () => {
  const path = join(root, "typed.txt");
  await openTerminals(browser, SHELLS);
  const ids = await paneSessionIds(browser);
  assert.equal(ids.length, SHELLS);
  for (const id of ids) await typeInto(browser, id, "yes zvflood\r");
  for (const id of ids) {
    await waitUntil(
      browser,
      async () => (JSON.stringify((await pageInvoke(browser, "terminal_screen", { id })).value).match(/zvflood/g) ?? []).length > 3,
      `shell ${id} does not flood`,
    );
  }
  await browser.execute((path) => {
    document.querySelector(`.zv-explorer [data-path="${path}"]`).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  }, path);
  focusWindow();
  await waitUntil(
    browser,
    () =>
      browser.execute((path) => {
        const pane = [...document.querySelectorAll(".zv-editor-pane")].find((p) => p.dataset.path === path && p.clientWidth > 0);
        pane?.querySelector(".monaco-editor textarea, .monaco-editor .native-edit-context")?.focus();
        return !!document.activeElement?.closest(".monaco-editor");
      }, path),
    // Said at the timeout: where the keyboard is and what editor panes the page has.
    async () =>
      `the editor did not take the keyboard: ${JSON.stringify(
        await browser.execute(() => ({
          active: `${document.activeElement?.tagName} ${document.activeElement?.className}`.slice(0, 80),
          editors: [...document.querySelectorAll(".zv-editor-pane")].map((p) => `${p.dataset.path} ${p.clientWidth}x${p.clientHeight} ${!!p.querySelector(".monaco-editor")}`),
        })),
      )}`,
  );
  // As a user types: a key every 80 ms, a Return at the end of each line.
  for (let n = 1; n <= LINES; n++) execFileSync("xdotool", ["key", "--delay", "80", ...keysOf(lineText(n)), "Return"]);
  const expected = Array.from({ length: LINES }, (_, i) => lineText(i + 1)).join("\n") + "\n";
  const typed = () =>
    browser.execute((path) => {
      const pane = [...document.querySelectorAll(".zv-editor-pane")].find((p) => p.dataset.path === path && p.clientWidth > 0);
      return pane?.querySelector(".view-lines")?.textContent.replace(/\u00a0/g, " ") ?? "";
    }, path);
  // The last line is on the page once the keys have all arrived (or will never be).
  await waitUntil(browser, async () => (await typed()).includes(lineText(LINES)), "the last typed line never showed", 60000).catch(() => {});
  press("ctrl+s");
  let saved = "";
  await waitUntil(browser, async () => (saved = readFileSync(path, "utf8")).length >= expected.length, "the typed file was not saved", 30000).catch(() => {});
  assert.equal(saved, expected);
  // The floods nobody watched while the editor had the keyboard were held, not lost or stuck: each
  // shell stops and answers as soon as it is told.
  for (const id of ids) await typeInto(browser, id, "\x03");
  for (const [i, id] of ids.entries()) await typeInto(browser, id, `echo zvdone$((${i} + 1))\r`);
  // One deadline for all twenty: on two busy processors a shell whose session the flood rule lowered
  // gets little of them until the rule sees it calm, and the sanitizer's program reads slower (a shell
  // took more than a minute there). Each one's answer is looked for until all have come.
  const answered = new Set();
  await waitUntil(
    browser,
    async () => {
      for (const [i, id] of ids.entries()) {
        if (answered.has(id)) continue;
        const rows = (await pageInvoke(browser, "terminal_screen", { id })).value ?? [];
        if (rows.some((row) => row.trim() === `zvdone${i + 1}`)) answered.add(id);
      }
      return answered.size === ids.length;
    },
    () => `shells ${ids.filter((id) => !answered.has(id)).join(", ")} did not answer after their floods`,
    180000,
  );
  await closeAllTerminals(browser);
});
