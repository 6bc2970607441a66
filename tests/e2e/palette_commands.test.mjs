// Commands without a default chord, run by name from the command palette in the real window: the
// active editor's line ends and encoding (checked in the file's bytes on disk), the bottom panel
// taking the canvas and giving it back, the Browser pane's back, forward and reload on a loopback
// server's pages, its hand-over to an agent when none is open, and the switch that keeps agents out of
// the browser (checked in the stored user setting).
// e2e-file-timeout-ms: 360000
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { after, before, test } from "node:test";
import { pageInvoke } from "./harness.mjs";
import { keysTarget, openPaletteWith, palette, press, startKeysSession, stopKeysSession, type } from "./keys.mjs";
import { waitUntil } from "./views.mjs";

let session;
let browser;
let root;
let server;
const hits = new Map();

// Two pages to move between and a page with a console error; each request is counted by path.
function startServer() {
  const pages = {
    "/": "<h1>One</h1>",
    "/two": "<h1>Two</h1>",
    "/broken": `<h1>Broken</h1><script>console.error("fixture console error");</script>`,
  };
  const http = createServer((req, res) => {
    const path = new URL(req.url, "http://localhost").pathname;
    hits.set(path, (hits.get(path) ?? 0) + 1);
    if (!(path in pages)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    res.end(`<!doctype html><html><head><title>${path}</title></head><body>${pages[path]}</body></html>`);
  });
  return new Promise((resolve) =>
    http.listen(0, "127.0.0.1", () => resolve({ base: `http://127.0.0.1:${http.address().port}`, close: () => new Promise((r) => http.close(r)) })),
  );
}

before(async () => {
  server = await startServer();
  session = await startKeysSession();
  ({ browser, root } = session);
});

after(async () => {
  await stopKeysSession(session);
  await server?.close();
});

const waitFor = (fn, what, timeout = 30000) => waitUntil(browser, fn, what, timeout);
const ran = () => browser.execute(() => window.__zoltAutomation?.ran.slice() ?? []);
const toasts = () => browser.execute(() => [...document.querySelectorAll(".toast .toast-message")].map((t) => t.textContent));
const statusItem = (name) => browser.execute((name) => document.querySelector(`.status-bar [data-status="${name}"]`)?.textContent ?? null, name);

// The palette in commands mode, opened with its chord from the window (a page that took the
// keyboard gives it back first: chords from inside pages are the keyboard tests' subject).
async function openCommands() {
  await pageInvoke(browser, "browser_focus", { pane: null });
  try {
    await openPaletteWith(browser, "ctrl+shift+p", "commands");
  } catch (error) {
    const seen = await browser.execute(() => ({ active: `${document.activeElement?.tagName}.${document.activeElement?.className}`, dialog: document.querySelector('[role="dialog"]')?.textContent ?? null }));
    throw new Error(`${error.message}: palette ${JSON.stringify(await palette(browser))}, page ${JSON.stringify(seen)}`, { cause: error });
  }
}

// Runs a command by the words of its name, as a user would: the palette must offer it first.
async function runFromPalette(words, label, id) {
  await browser.execute(() => void (window.__zoltAutomation.ran.length = 0));
  await openCommands();
  type(words);
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith(label), async () => {
    const seen = await palette(browser);
    return `the palette did not offer ${label} first (text ${JSON.stringify(seen?.text)}, rows ${JSON.stringify(seen?.rows.slice(0, 3))})`;
  });
  press("Return");
  await waitFor(async () => (await ran()).includes(id), `${label} did not run ${id}`);
}

// Answers a list the command asks from (its filter takes the first match on Enter).
async function choose(title, label) {
  // Typing starts once the list's filter has the keyboard, or the first letters land in the editor.
  await waitFor(
    () => browser.execute(() => !!document.querySelector(".pick-list") && document.activeElement?.closest(".modal") != null && document.activeElement.tagName === "INPUT"),
    `no choice was offered for ${title}`,
  );
  // The list keeps the keyboard while the user reads it: past the editor's idle moment behind it,
  // whose hidden warm-up once took the keyboard back and put the typed choice into the file.
  await new Promise((r) => setTimeout(r, 1500));
  const holder = await browser.execute(() => {
    const el = document.activeElement;
    return { kept: el?.closest(".modal") != null && el.tagName === "INPUT", seen: `${el?.tagName}.${el?.className}` };
  });
  assert.ok(holder.kept, `the list for ${title} lost the keyboard to ${holder.seen}`);
  type(label);
  press("Return");
  await waitFor(() => browser.execute(() => !document.querySelector(".pick-list")), `the choice of ${label} did not close`);
}

async function openTarget() {
  press("ctrl+p");
  await waitFor(async () => (await palette(browser))?.mode === "files", "the palette did not open for a file");
  type("alpha_widget.ts");
  await waitFor(async () => (await palette(browser))?.rows[0]?.startsWith("alpha_widget.ts"), "the file was not offered");
  press("Return");
  await waitFor(() => browser.execute(() => document.activeElement?.closest(".monaco-editor") != null), "the editor did not take the keyboard");
  await waitFor(async () => (await statusItem("eol")) === "LF", "the status bar does not show the file's line ends");
}

test("the line ends of the active file change and are written with the next save", async () => {
  const file = keysTarget(root);
  const before = readFileSync(file, "utf8");
  await openTarget();
  await runFromPalette("change end of line", "File: Change End of Line Sequence", "editor.action.changeEol");
  await choose("line ends", "CRLF");
  await waitFor(async () => (await statusItem("eol")) === "CRLF", "the status bar does not show CRLF");
  assert.equal(readFileSync(file, "utf8"), before, "changing the line ends alone wrote the file");
  press("ctrl+s");
  const crlf = before.replace(/\n/g, "\r\n");
  await waitFor(() => readFileSync(file, "utf8") === crlf, "the saved file does not have CRLF line ends throughout");
  // Behind the dialogs, the editor readied its first suggestion list once the page was quiet.
  await waitFor(() => browser.execute(() => performance.getEntriesByName("zolt-suggest-warmed").length > 0), "the editor did not ready its suggestion list");
});

test("save with encoding writes the file in the chosen encoding, with its byte order mark", async () => {
  const file = keysTarget(root);
  const text = readFileSync(file, "utf8");
  await runFromPalette("save with encoding", "File: Save with Encoding", "editor.action.saveWithEncoding");
  await choose("encoding", "UTF-16 LE");
  const expected = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, "utf16le")]);
  await waitFor(() => readFileSync(file).equals(expected), "the file on disk is not UTF-16 LE");
  assert.equal(await statusItem("encoding"), "UTF-16 LE");
  // The next save keeps it.
  await runFromPalette("save with encoding", "File: Save with Encoding", "editor.action.saveWithEncoding");
  await choose("encoding", "UTF-8");
  await waitFor(() => readFileSync(file, "utf8") === text, "saving in UTF-8 again did not give the text back");
});

test("agents are kept out of the browser and let back in", async () => {
  const stored = async () => (await pageInvoke(browser, "settings_get_user", {})).value["browser.agentControl"];
  await runFromPalette("stop agents using the browser", "Agents: Stop Agents Using the Browser", "zolt.browser.agentsOff");
  await waitFor(async () => (await stored()) === false, "the setting was not stored as false");
  // Only the command that undoes it is offered now.
  await openCommands();
  type("agents browser");
  let rows = [];
  await waitFor(async () => {
    rows = (await palette(browser))?.rows ?? [];
    return rows.some((r) => r.startsWith("Agents: Let Agents Use the Browser"));
  }, "the way back is not offered").catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(rows)}`, { cause: error });
  });
  assert.ok(!rows.some((r) => r.startsWith("Agents: Stop Agents Using the Browser")), "turning off is offered twice");
  press("Escape");
  await runFromPalette("let agents use the browser", "Agents: Let Agents Use the Browser", "zolt.browser.agentsOn");
  await waitFor(async () => (await stored()) === true, "the setting was not stored as true");
});

// The bottom panel's height and the height of the canvas it lies in.
const panelSize = () =>
  browser.execute(() => {
    const panel = document.querySelector('.dv-edge-group[data-testid="dv-edge-group-zolt-panel"]');
    const canvas = document.querySelector(".dv-shell");
    return panel && canvas ? { panel: Math.round(panel.getBoundingClientRect().height), canvas: Math.round(canvas.getBoundingClientRect().height) } : null;
  });

test("the bottom panel takes the canvas and gives it back", async () => {
  await runFromPalette("toggle maximized panel", "View: Toggle Maximized Panel", "workbench.action.toggleMaximizedPanel");
  // Without a panel, a terminal opens there and the panel takes the canvas.
  let big = null;
  await waitFor(async () => {
    big = await panelSize();
    return big && big.panel > 0.8 * big.canvas;
  }, `the panel did not take the canvas (${JSON.stringify(big)})`);
  await runFromPalette("toggle maximized panel", "View: Toggle Maximized Panel", "workbench.action.toggleMaximizedPanel");
  let back = null;
  await waitFor(async () => {
    back = await panelSize();
    return back && back.panel > 40 && back.panel < 0.5 * back.canvas;
  }, `the panel did not give the canvas back (${JSON.stringify(back)})`);
  // And takes it again from the height it had.
  await runFromPalette("toggle maximized panel", "View: Toggle Maximized Panel", "workbench.action.toggleMaximizedPanel");
  await waitFor(async () => (await panelSize()).panel > 0.8 * back.canvas, "the panel did not take the canvas a second time");
  await runFromPalette("toggle maximized panel", "View: Toggle Maximized Panel", "workbench.action.toggleMaximizedPanel");
  await waitFor(async () => Math.abs((await panelSize()).panel - back.panel) <= 4, "the panel did not come back to its own height");
});

let pane;
const inspect = async () => (await pageInvoke(browser, "browser_inspect", { pane })).value;
const waitUrl = (url, what) => waitFor(async () => (await inspect())?.url === url, what);

async function go(url) {
  await browser.execute(
    (id, url) => {
      const input = document.querySelector(`.zv-browser[data-browser-pane="${id}"] .zv-browser-address`);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, url);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    },
    pane,
    url,
  );
  // Loaded, not only started: a page left before it is committed stays out of the history. The
  // address field shows what the pane's events said, in their order, so the loading mark seen gone
  // after it is the end of this load.
  const path = new URL(url).pathname;
  await waitFor(
    async () =>
      (hits.get(path) ?? 0) > 0 &&
      (await browser.execute(
        (id, url) => {
          const root = document.querySelector(`.zv-browser[data-browser-pane="${id}"]`);
          return root?.querySelector(".zv-browser-address")?.value === url && !root.querySelector(".zv-browser-loading");
        },
        pane,
        url,
      )),
    `the pane did not load ${url}`,
  );
  await waitUrl(url, `the pane did not show ${url}`);
}

test("the Browser commands go back, forward and reload the active Browser pane", async () => {
  await runFromPalette("open browser pane", "View: Open Browser Pane", "zolt.browser.open");
  await waitFor(() => browser.execute(() => !!document.querySelector(".zv-browser[data-browser-pane]")), "no Browser pane");
  pane = await browser.execute(() => document.querySelector(".zv-browser[data-browser-pane]").dataset.browserPane);
  await waitFor(() => browser.execute((id) => !document.querySelector(`.zv-browser[data-browser-pane="${id}"] .zv-browser-message`), pane), "the pane did not start");
  await go(`${server.base}/`);
  await go(`${server.base}/two`);
  const enabled = (label) => browser.execute((id, label) => document.querySelector(`.zv-browser[data-browser-pane="${id}"] button[aria-label="${label}"]`)?.disabled === false, pane, label);
  await waitFor(() => enabled("Back"), "the pane does not know it can go back");
  await runFromPalette("browser go back", "Browser: Go Back", "zolt.browser.back");
  await waitUrl(`${server.base}/`, "Go Back did not return to the first page");
  await waitFor(() => enabled("Forward"), "the pane does not know it can go forward");
  await runFromPalette("browser go forward", "Browser: Go Forward", "zolt.browser.forward");
  await waitUrl(`${server.base}/two`, "Go Forward did not go to the second page");
  const loads = hits.get("/two");
  await runFromPalette("browser reload page", "Browser: Reload Page", "zolt.browser.reload");
  await waitFor(() => (hits.get("/two") ?? 0) > loads, "Reload Page did not load the page again");
  assert.equal((await inspect()).url, `${server.base}/two`);
});

test("errors and a picture of the page wait for an agent when none is open", async () => {
  await go(`${server.base}/broken`);
  await waitFor(
    () => browser.execute((id) => Number(document.querySelector(`.zv-browser[data-browser-pane="${id}"] .zv-browser-problem-count`)?.textContent ?? 0), pane).then((n) => n >= 1),
    "the page's console error did not arrive",
  );
  for (const [words, label, id] of [
    ["send errors to agent", "Browser: Send Errors to Agent", "zolt.browser.sendErrors"],
    ["send screenshot to agent", "Browser: Send Screenshot to Agent", "zolt.browser.sendScreenshot"],
  ]) {
    // Dismissed as a user would: the toasts are the page's own elements, and taking them out behind its
    // back breaks the page's next change of them.
    await browser.execute(() => document.querySelectorAll('.toast button[aria-label="Dismiss"]').forEach((b) => b.click()));
    await waitFor(async () => (await toasts()).length === 0, "the toasts were not dismissed");
    await runFromPalette(words, label, id);
    await waitFor(async () => (await toasts()).some((t) => t.includes("No agent is open to send this to")), `${label} did not say that no agent is open`);
  }
  // Without a Browser pane the commands that need one are not offered.
  await runFromPalette("close pane", "Pane: Close Pane", "zolt.pane.close");
  await waitFor(
    () => browser.execute(() => !document.querySelector(".zv-browser[data-browser-pane]")),
    async () => {
      const seen = await browser.execute(() => ({
        active: [...document.querySelectorAll(".dv-active-group .dv-active-tab")].map((t) => t.textContent),
        focus: `${document.activeElement?.tagName}.${document.activeElement?.className}`,
        dialog: document.querySelector('[role="dialog"]')?.textContent ?? null,
      }));
      return `the Browser pane did not close: ${JSON.stringify(seen)}`;
    },
  );
  await openCommands();
  type("reload page");
  await waitFor(async () => (await palette(browser))?.text.endsWith("reload page"), "the palette did not take the words");
  assert.ok(!(await palette(browser)).rows.some((r) => r.startsWith("Browser: ")), "Browser commands are offered without a Browser pane");
  press("Escape");
  await waitFor(async () => (await palette(browser)) === null, "Escape did not close the palette");
});
