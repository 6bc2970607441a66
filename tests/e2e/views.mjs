// Steps the view tests share: waiting for the page, opening and trusting a folder, showing a side-bar
// view, and answering the page's own dialogs.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";

export { waitForPage } from "./harness.mjs";

// Opens the folder the way a second start of the program hands one over; the command center then
// names it.
export async function openFolder(browser, path) {
  const sent = await pageInvoke(browser, "plugin:event|emit", { event: "app-open-path", payload: path });
  if (!sent.ok) throw new Error(`could not ask to open ${path}: ${JSON.stringify(sent.value)}`);
  const name = path.replace(/\/+$/, "").split("/").pop();
  const shown = () => browser.execute(() => document.querySelector(".command-center")?.textContent ?? "");
  await browser.waitUntil(async () => (await shown()) === name, {
    timeout: 15000,
    timeoutMsg: `the window did not open ${path}`,
  });
}

// Trusts the open folder with the banner's button.
// Claude Code and Codex open in the chat view in a trusted folder unless the user setting says
// otherwise. A test of agents in their terminals starts the program once to say so, then again on
// the same data folder, so the page reads the setting at its start; `stop` removes the folder.
export async function startWithAgentsInTerminals() {
  const dataDir = mkdtempSync(join(tmpdir(), "zolt-e2e-"));
  const first = await startProgram({ dataDir });
  try {
    await waitForPage(first.browser);
    for (const key of ["agents.claudeView", "agents.codexView"]) {
      const answer = await pageInvoke(first.browser, "settings_set_user", { key, value: "terminal" });
      if (!answer.ok) throw new Error(`could not set ${key}: ${JSON.stringify(answer)}`);
    }
  } finally {
    await first.stop();
  }
  const program = await startProgram({ dataDir });
  const stop = program.stop;
  return {
    ...program,
    stop: async () => {
      await stop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export async function trustFolder(browser) {
  const banner = await browser.$(".trust-banner");
  await banner.waitForDisplayed({ timeout: 15000 });
  await withTimeout((await banner.$("button=Trust this folder")).click(), 10000, "trusting the folder");
  await banner.waitForExist({ reverse: true, timeout: 15000 });
}

export async function showSideView(browser, title) {
  if (await (await browser.$(`aside.side-bar[aria-label="${title}"]`)).isExisting()) return;
  const item = await browser.$(`nav.activity-bar button[aria-label="${title}"]`);
  await withTimeout(item.click(), 10000, `showing ${title}`);
  await (await browser.$(`aside.side-bar[aria-label="${title}"]`)).waitForExist({ timeout: 10000 });
}

async function dialog(browser) {
  const modal = await browser.$('.modal[role="dialog"]');
  await modal.waitForDisplayed({ timeout: 15000 });
  return modal;
}

// Chooses the button of that label in the dialog shown.
export async function answerDialog(browser, label) {
  const modal = await dialog(browser);
  const button = await modal.$(`button=${label}`);
  await button.waitForDisplayed({ timeout: 10000 });
  await withTimeout(button.click(), 10000, `choosing ${label}`);
}

export async function answerPrompt(browser, text) {
  const modal = await dialog(browser);
  const input = await modal.$("input");
  await input.setValue(text);
  await withTimeout((await modal.$("button=OK")).click(), 10000, "accepting the prompt");
}

// The Explorer's row for a path, once it is there.
export const treeRowSelector = (path) => `.zv-explorer [data-path="${path}"]`;

// The tree draws its rows anew as it changes, and the driver can find a row and lose it before it has
// made a handle for it ("stale element"): the row is then looked up again.
export async function treeRow(browser, path) {
  let el = null;
  await waitUntil(
    browser,
    async () => {
      try {
        el = await browser.$(treeRowSelector(path));
        return await el.isExisting();
      } catch (error) {
        if (/stale/i.test(error.message)) return false;
        throw error;
      }
    },
    `no tree row for ${path}`,
    15000,
  );
  return el;
}

// Waits until nothing on the page matches a CSS selector. Asked of the page itself: looking the element up through
// WebDriver races its removal, and the driver then answers "stale element" instead of "gone".
export async function waitGone(browser, selector, what, timeout = 15000) {
  await waitUntil(browser, () => browser.execute((s) => document.querySelector(s) === null, selector), what, timeout);
}

// Waits for a condition, failing with `what`: a text, or an async function asked only at the timeout,
// so the failure shows the page as it was then and not as it was when the wait began.
export async function waitUntil(browser, fn, what, timeout = 30000) {
  if (typeof what !== "function") {
    await browser.waitUntil(fn, { timeout, interval: 100, timeoutMsg: what });
    return;
  }
  try {
    await browser.waitUntil(fn, { timeout, interval: 100, timeoutMsg: "timed out" });
  } catch (error) {
    let seen;
    try {
      seen = await what();
    } catch (cause) {
      seen = `(the page could not be described: ${cause.message})`;
    }
    throw new Error(seen, { cause: error });
  }
}

// Sets a text field, text area or list the way typing or choosing does (the page sees an input or
// change event); fails when nothing matches `selector`.
export async function setField(browser, selector, value) {
  const found = await browser.execute(
    (selector, value) => {
      const el = document.querySelector(selector);
      if (!el) return false;
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
      el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
      return true;
    },
    selector,
    value,
  );
  if (!found) throw new Error(`no field ${selector}`);
}

// An utterance as an outside dictation tool posts it to the program's voice receiver; answers the
// receiver's JSON reply ({handled, said}).
export async function sayFromOutside(program, text) {
  const folder = join(program.dataDir, "voice");
  const name = readdirSync(folder).find((n) => /^\d+\.json$/.test(n));
  if (!name) throw new Error(`no voice receiver discovery file in ${folder}`);
  const { port, token, path } = JSON.parse(readFileSync(join(folder, name), "utf8"));
  const response = await withTimeout(
    fetch(`http://127.0.0.1:${port}${path}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ text, source: "e2e" }),
    }),
    20000,
    `posting "${text}"`,
  );
  if (response.status !== 200) throw new Error(`the voice receiver answered ${response.status}`);
  return response.json();
}

// Whether the panes have followed the window's last size: the grid spans the canvas's width and each
// pane's body lies in its group's place. The window's size and zoom change at once, the grid a frame or
// more later; until then the panes still lie where the last size put them, and checking them then
// would judge the last layout.
export const panesFollowCanvas = (browser) =>
  browser.execute(() => {
    const canvas = document.querySelector(".canvas")?.getBoundingClientRect();
    const groups = [...document.querySelectorAll(".dv-groupview:not(.dv-groupview-floating)")]
      .filter((g) => g.clientHeight > 0)
      .map((g) => g.getBoundingClientRect());
    if (!canvas || groups.length === 0) return false;
    const near = (a, b) => Math.abs(a - b) <= 1;
    if (!near(Math.max(...groups.map((g) => g.right)), canvas.right)) return false;
    return [...document.querySelectorAll(".pane-body[data-pane-id]")]
      .map((p) => p.getBoundingClientRect())
      .filter((b) => b.width > 0 && b.height > 0)
      .every((b) => groups.some((g) => near(b.left, g.left) && near(b.right, g.right) && near(b.bottom, g.bottom)));
  });
