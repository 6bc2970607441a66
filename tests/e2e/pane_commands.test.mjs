// Commands that act on what the active pane shows, run from the palette in the real window: the
// merge-conflict commands on a file with two conflict blocks in the code editor, and the commands of
// the active agent on a chat with the stand-in for Claude Code (tests/fixtures/agents/chat-bin), and
// a PDF in its viewer sent to that agent whole and as pictures of its pages.
// e2e-file-timeout-ms: 300000
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { focusWindow, openPaletteWith, palette, press, type } from "./keys.mjs";
import { answerPrompt, openFolder, trustFolder, waitForPage, waitUntil } from "./views.mjs";
import { paneHeaderSelector } from "./launch_agent.mjs";
import { textPdf } from "./views_fixtures.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;
let repo;
let downloads;

const CONFLICTED = [
  "top", // 1
  "<<<<<<< HEAD", // 2
  "ours one", // 3
  "=======", // 4
  "theirs one", // 5
  ">>>>>>> feature", // 6
  "middle", // 7
  "<<<<<<< HEAD", // 8
  "ours two", // 9
  "=======", // 10
  "theirs two", // 11
  ">>>>>>> feature", // 12
  "end", // 13
  "",
].join("\n");

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-pane-commands-")));
  repo = join(scratch, "project");
  mkdirSync(repo);
  execFileSync("git", ["init", "--quiet", "--initial-branch=main"], { cwd: repo });
  writeFileSync(join(repo, "clash.txt"), CONFLICTED);
  writeFileSync(join(repo, "paper.pdf"), textPdf("ZOLTMIRVA PDF"));
  writeFileSync(join(repo, "second.txt"), CONFLICTED);
  downloads = join(scratch, "Downloads");
  mkdirSync(downloads);
  writeFileSync(join(downloads, "older-notes.txt"), "old\n");
  writeFileSync(join(downloads, "fresh-notes.txt"), "new\n");
  // The older file really is older, whatever the clock's resolution.
  execFileSync("touch", ["-d", "2020-01-01", join(downloads, "older-notes.txt")]);
  process.env.ZOLT_USER_FOLDERS = `Downloads=${downloads}`;
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  delete process.env.CLAUDE_CONFIG_DIR;
  process.env.PATH = `${join(fixtures, "chat-bin")}:/usr/local/bin:/usr/bin:/bin`;
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);
  focusWindow();
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const waitFor = (fn, what, timeout = 30000) => waitUntil(browser, fn, what, timeout);
const ran = () => browser.execute(() => window.__zoltAutomation?.ran.slice() ?? []);
const cursorLine = () =>
  browser.execute(() => {
    const match = /Ln (\d+), Col/.exec(document.querySelector('.status-bar [data-status="position"]')?.textContent ?? "");
    return match ? Number(match[1]) : 0;
  });

// Runs a command as the user does: the palette, its title, down to its row when another similar
// one is listed above it, Enter.
async function runFromPalette(label) {
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type(label);
  // The row is counted once the palette has taken every typed key: a list filtered by the first letters
  // only can hold a similar command above it that the whole title leaves out.
  let index = -1;
  await waitFor(async () => {
    const shown = await palette(browser);
    index = shown?.text.endsWith(label) ? shown.rows.findIndex((r) => r.startsWith(label)) : -1;
    return index >= 0;
  }, async () => `${label} was not listed (palette: ${JSON.stringify(await palette(browser))})`);
  if (index > 0) press(...Array(index).fill("Down"));
  press("Return");
}

// Chooses an entry of a quick pick the palette shows for a command.
async function pickInPalette(label) {
  await waitFor(async () => (await palette(browser))?.mode === "pick", "the command did not offer a choice");
  type(label);
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith(label), `${label} was not offered first (rows: ${JSON.stringify((await palette(browser))?.rows)})`);
  press("Return");
  await waitFor(async () => (await palette(browser)) === null, "the palette did not close");
}

test("conflict commands move between the blocks and accept every incoming side", async () => {
  await openPaletteWith(browser, "ctrl+p", "files");
  type("clash");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("clash.txt"), "the file was not listed");
  press("Return");
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor did not take the keyboard");
  assert.equal(await cursorLine(), 1);

  for (const [label, line] of [
    ["Merge Conflict: Next Conflict", 2],
    ["Merge Conflict: Next Conflict", 8],
    // Past the last block the next one is the first again.
    ["Merge Conflict: Next Conflict", 2],
    ["Merge Conflict: Previous Conflict", 8],
  ]) {
    await runFromPalette(label);
    await waitFor(async () => (await cursorLine()) === line, `${label} did not go to line ${line} (at ${await cursorLine()})`);
  }

  await runFromPalette("Merge Conflict: Accept All Incoming");
  await waitFor(async () => (await ran()).includes("merge-conflict.accept.all-incoming"), "the command did not run");
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor did not get the keyboard back");
  press("ctrl+s");
  const expected = ["top", "theirs one", "middle", "theirs two", "end", ""].join("\n");
  await waitFor(() => readFileSync(join(repo, "clash.txt"), "utf8") === expected, "the saved file does not hold the incoming sides");

  // With no blocks left the conflict commands are not offered.
  await openPaletteWith(browser, "ctrl+shift+p", "commands");
  type("Merge Conflict");
  await waitFor(async () => (await palette(browser))?.rows.every((r) => !r.startsWith("Merge Conflict:")), "conflict commands are still offered");
  press("Escape");
  await waitFor(async () => (await palette(browser)) === null, "the palette did not close");
});

const pane = '.zv-chat[data-agent="claude"]';

async function launchClaude() {
  await withTimeout((await browser.$('.status-bar [data-action="open-launcher"]')).click(), 10000, "opening the launcher");
  const launcher = await browser.$("[data-launcher]");
  await launcher.waitForDisplayed({ timeout: 10000 });
  const engineField = await launcher.$('[data-slot="0"] [data-field="engine"]');
  await browser.waitUntil(async () => (await engineField.$$("option")).length > 0, { timeout: 30000, timeoutMsg: "no engine found" });
  await engineField.selectByAttribute("value", "claude");
  await withTimeout((await launcher.$('[data-action="launch"]')).click(), 10000, "launching");
  await launcher.waitForExist({ reverse: true, timeout: 10000 });
  await waitFor(() => browser.execute((sel) => document.querySelector(sel)?.dataset.chatState === "idle", pane), "the chat did not become ready");
}

test("agent commands switch the chat's model, work its BRINDAXEL switch and attach the latest download", async () => {
  await launchClaude();
  focusWindow();
  const shownModel = () => browser.execute((sel) => document.querySelector(`${sel} [data-chat-model]`)?.value ?? null, pane);
  assert.equal(await shownModel(), "");

  await runFromPalette("Agent: Switch Model");
  await pickInPalette("Fake Small");
  await waitFor(async () => (await shownModel()) === "fake-small", `the shown model did not change (it is ${JSON.stringify(await shownModel())})`);

  // The agent itself answers with the new model from then on.
  const box = await browser.$(`${pane} [data-chat-input]`);
  await withTimeout(box.click(), 10000, "focusing the message box");
  focusWindow();
  type("which model");
  await waitFor(async () => (await box.getProperty("value")) === "which model", "the message was not typed");
  press("Return");
  await waitFor(
    async () => {
      const header = await paneHeaderSelector(browser, pane);
      return browser.execute((h) => [...document.querySelectorAll(`${h} .zv-session-header .zv-muted`)].some((e) => e.textContent === "fake-small"), header);
    },
    "the agent did not take the new model",
  );
  await waitFor(() => browser.execute((sel) => document.querySelector(sel)?.dataset.chatState === "idle", pane), "the answer did not finish");

  const header = await paneHeaderSelector(browser, pane);
  const brindaxel = () => browser.execute((h) => document.querySelector(`${h} [data-action="brindo-toggle"]`)?.getAttribute("aria-pressed") ?? null, header);
  assert.equal(await brindaxel(), "false");
  await runFromPalette("Agent: Toggle BRINDAXEL");
  await waitFor(async () => (await brindaxel()) === "true", "BRINDAXEL was not switched on");

  await runFromPalette("Agents: Attach Latest Download");
  await waitFor(
    () => browser.execute((sel) => [...document.querySelectorAll(`${sel} [data-attachment]`)].map((c) => c.dataset.attachment).join(","), pane).then((names) => names === "fresh-notes.txt"),
    "the newest download was not attached",
  );
});

const attached = () => browser.execute((sel) => [...document.querySelectorAll(`${sel} [data-attachment]`)].map((c) => c.dataset.attachment), pane);

test("a PDF in its viewer goes to the agent whole or as pictures of its pages", async () => {
  await openPaletteWith(browser, "ctrl+p", "files");
  type("paper");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("paper.pdf"), "the PDF was not listed");
  press("Return");
  await (await browser.$('.zv-pdf [data-page="1"] canvas[data-rendered="1"]')).waitForExist({ timeout: 30000, timeoutMsg: "the PDF did not render" });

  // The chat is not the active pane: the only agent open takes it.
  await runFromPalette("Agents: Send PDF to Agent");
  await waitFor(async () => (await attached()).includes("paper.pdf"), `the PDF was not attached (${JSON.stringify(await attached())})`);

  await runFromPalette("Agents: Send PDF Pages to Agent");
  await answerPrompt(browser, "1");
  await waitFor(async () => (await attached()).includes("paper-page-1.png"), `the page picture was not attached (${JSON.stringify(await attached())})`);
});

test("the focus view and stream mode switches are stored", async () => {
  const setting = async (key) => (await pageInvoke(browser, "settings_get_user", {})).value[key];
  for (const [label, key, after] of [
    ["Agents: Toggle Chat Focus View", "chat.focusView", false],
    ["Agents: Toggle Stream Mode", "stream.hideWork", true],
  ]) {
    await runFromPalette(label);
    await waitFor(async () => (await setting(key)) === after, `${label} did not store ${key} = ${after}`);
  }
});

test("an agent that was stopped starts again with Resume All Agents", async () => {
  const state = () => browser.execute((sel) => document.querySelector(sel)?.dataset.chatState ?? null, pane);
  await withTimeout((await browser.$(`${pane} [data-action="chat-stop"]`)).click(), 10000, "stopping the agent");
  await waitFor(async () => (await state()) === "exited", `the agent did not stop (state ${await state()})`);
  await runFromPalette("Agents: Resume All Agents");
  await waitFor(async () => (await state()) === "idle", `the agent did not start again (state ${await state()})`);
});

test("Open in Merge Editor brings the conflicted file of the active editor into a merge pane", async () => {
  await openPaletteWith(browser, "ctrl+p", "files");
  type("second");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("second.txt"), "the file was not listed");
  press("Return");
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") !== null), "the editor did not take the keyboard");
  await runFromPalette("Merge Conflict: Open in Merge Editor");
  await waitFor(
    () => browser.execute((path) => !!document.querySelector(`[data-pane="merge"][data-path="${path}"]`), join(repo, "second.txt")),
    "the merge pane did not open",
  );
});
