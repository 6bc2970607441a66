// The Browser pane in the real window, on pages of a loopback server started here: a pane opens on a
// local page and follows the layout (its native rectangle, read back from the program, moves when a
// splitter is dragged, and a menu over it covers it with a still picture); it navigates, goes back and
// forward, takes typing into a form, gives a non-blank picture, shows the page's console errors and
// failed requests as page problems, and a download lands under a free name.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { DOWNLOAD_BYTES, DOWNLOAD_NAME, startPageServer } from "./browser_pages.mjs";
import { waitForPage, waitUntil } from "./views.mjs";

let program;
let browser;
let server;
let dataDir;
let pane;

const invoke = async (command, args) => {
  const answer = await pageInvoke(browser, command, args);
  if (!answer.ok) throw new Error(`${command} failed: ${JSON.stringify(answer)}`);
  return answer.value;
};

const inspect = (id = pane) => invoke("browser_inspect", { pane: id });

// What the page reserved for the pane's view, in device pixels (the placement's own rounding).
const reserved = (id = pane) =>
  browser.execute((id) => {
    const el = document.querySelector(`.zv-browser[data-browser-pane="${id}"] .zv-browser-view`);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const x = Math.floor(r.left * ratio + 0.5);
    const y = Math.floor(r.top * ratio + 0.5);
    return { x, y, width: Math.floor(r.right * ratio + 0.5) - x, height: Math.floor(r.bottom * ratio + 0.5) - y };
  }, id);

const near = (a, b) => Math.abs(a - b) <= 2;

// A real drag with the X pointer (there is no window manager: the window's position is its origin).
function dragWithMouse(from, to) {
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "ZOLTMIRVA"], { encoding: "utf8" }).trim().split("\n");
  const geometry = execFileSync("xdotool", ["getwindowgeometry", ids[ids.length - 1]], { encoding: "utf8" });
  const [, ox, oy] = /Position: (-?\d+),(-?\d+)/.exec(geometry).map(Number);
  const steps = [];
  for (let i = 1; i <= 6; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / 6) + ox;
    const y = Math.round(from.y + ((to.y - from.y) * i) / 6) + oy;
    steps.push("mousemove", String(x), String(y), "sleep", "0.05");
  }
  execFileSync("xdotool", ["mousemove", "--sync", String(from.x + ox), String(from.y + oy), "sleep", "0.1", "mousedown", "1", "sleep", "0.1", ...steps, "mouseup", "1"]);
}

// The program lays the view out where the page reserved it (the state reads the view's allocation).
async function waitLinedUp(id, what) {
  let seen = null;
  try {
    await waitUntil(
      browser,
      async () => {
        const [state, want] = [await inspect(id), await reserved(id)];
        seen = { state, want };
        return !!want && state.drawn && near(state.x, want.x) && near(state.y, want.y) && near(state.width, want.width) && near(state.height, want.height);
      },
      what,
      30000,
    );
  } catch (error) {
    throw new Error(`${what}: ${JSON.stringify(seen)}`, { cause: error });
  }
}

async function go(url) {
  const done = await browser.execute(
    (id, url) => {
      const input = document.querySelector(`.zv-browser[data-browser-pane="${id}"] .zv-browser-address`);
      if (!input) return false;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, url);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
      return true;
    },
    pane,
    url,
  );
  assert.ok(done, "no address bar");
}

const waitUrl = (url, what) => waitUntil(browser, async () => (await inspect()).url === url, what ?? `the pane did not show ${url}`);

const click = (selector) =>
  browser.execute((s) => {
    const el = document.querySelector(s);
    if (!el || el.disabled) return false;
    el.click();
    return true;
  }, selector);

const paneSel = (inner) => `.zv-browser[data-browser-pane="${pane}"] ${inner}`;

const toasts = () => browser.execute(() => [...document.querySelectorAll(".toast .toast-message")].map((t) => t.textContent));

// A picture counts as blank when its pixel rows hold almost no distinct bytes (one colour filtered).
function pngFacts(base64) {
  const bytes = Buffer.from(base64, "base64");
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "not a PNG");
  let at = 8;
  let width = 0;
  let height = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const pixels = inflateSync(Buffer.concat(data));
  return { width, height, distinct: new Set(pixels).size };
}

before(async () => {
  server = await startPageServer();
  dataDir = mkdtempSync(join(tmpdir(), "zolt-e2e-browser-"));
  // A file of the download's name is already there: the download must not overwrite it.
  mkdirSync(join(dataDir, "downloads"), { recursive: true });
  writeFileSync(join(dataDir, "downloads", DOWNLOAD_NAME), "kept\n");
  program = await startProgram({ dataDir });
  browser = program.browser;
  await waitForPage(browser);
  // The test driver's strip lies over the bottom of the canvas, and a pane under it counts as covered.
  await browser.execute(() => document.querySelector(".debug-strip")?.setAttribute("style", "display:none"));
});

after(async () => {
  await program?.stop();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

test("a Browser pane opens on a local page and lies where the layout put it", async () => {
  assert.ok(await click('button[aria-label="New Browser"]'), "no New Browser button");
  await waitUntil(browser, () => browser.execute(() => !!document.querySelector(".zv-browser[data-browser-pane]")), "no Browser pane");
  pane = await browser.execute(() => document.querySelector(".zv-browser[data-browser-pane]").dataset.browserPane);
  await waitUntil(browser, () => browser.execute((s) => !document.querySelector(s), paneSel(".zv-browser-message")), "the pane did not start");
  await go(`${server.base}/`);
  await waitUrl(`${server.base}/`);
  const title = () => browser.execute((id) => document.querySelector(`.tab[data-pane-id="${id}"] .tab-title`)?.textContent, pane);
  await waitUntil(browser, async () => (await title()) === server.host, "the tab is not titled by the page's host");
  await waitLinedUp(pane, "the native view does not lie over the pane");
  const state = await inspect();
  assert.equal(state.exists, true);
  assert.equal(state.page_visible, true);
});

test("back, forward and following the address bar", async () => {
  await go(`${server.base}/second`);
  await waitUrl(`${server.base}/second`);
  await waitUntil(browser, () => browser.execute((s) => document.querySelector(s)?.disabled === false, paneSel('button[aria-label="Back"]')), "Back stays off");
  assert.ok(await click(paneSel('button[aria-label="Back"]')));
  await waitUrl(`${server.base}/`, "Back did not return to the first page");
  await waitUntil(browser, () => browser.execute((s) => document.querySelector(s)?.disabled === false, paneSel('button[aria-label="Forward"]')), "Forward stays off");
  assert.ok(await click(paneSel('button[aria-label="Forward"]')));
  await waitUrl(`${server.base}/second`, "Forward did not go to the second page");
  const shown = await browser.execute((s) => document.querySelector(s).value, paneSel(".zv-browser-address"));
  assert.equal(shown, `${server.base}/second`);
  // Addresses that do not open in a pane are refused in the pane, and the page stays.
  await go("file:///etc/passwd");
  await waitUntil(browser, () => browser.execute((s) => document.querySelector(s)?.textContent ?? "", paneSel(".zv-browser-error")).then((t) => t.includes("http and https")), "no refusal shown");
  assert.equal((await inspect()).url, `${server.base}/second`);
});

test("typing into a form reaches the page", async () => {
  await go(`${server.base}/form`);
  await waitUrl(`${server.base}/form`);
  await invoke("browser_focus", { pane });
  await waitUntil(browser, async () => (await inspect()).focused, "the page did not take the keyboard");
  await invoke("browser_insert_text", { pane, text: "hello zolt" });
  await invoke("browser_press_key", { pane, key: "Enter" });
  await waitUrl(`${server.base}/echo?name=hello+zolt`, "the form was not sent with the typed text");
  await invoke("browser_focus", { pane: null });
});

test("a picture of the page is a PNG of its size, not blank", async () => {
  await go(`${server.base}/colours`);
  await waitUrl(`${server.base}/colours`);
  // The page is drawn once it has loaded; give it the time a loaded machine needs.
  await waitUntil(browser, () => browser.execute((s) => !document.querySelector(s), paneSel(".zv-browser-loading")), "the page keeps loading");
  let facts = null;
  await waitUntil(
    browser,
    async () => {
      facts = pngFacts(await invoke("browser_screenshot", { pane }));
      return facts.distinct > 8;
    },
    "the picture stays blank",
  );
  const state = await inspect();
  assert.ok(near(facts.width, Math.round(state.width / (state.zoom || 1))), `picture width ${facts.width} for a view ${state.width} wide`);
});

test("console errors, an uncaught exception and a failed request show as page problems", async () => {
  await go(`${server.base}/errors`);
  await waitUrl(`${server.base}/errors`);
  const count = () => browser.execute((s) => Number(document.querySelector(s)?.textContent ?? 0), paneSel(".zv-browser-problem-count"));
  await waitUntil(browser, async () => (await count()) >= 4, "the page's problems did not arrive");
  assert.ok(await click(paneSel('button[aria-label="Page problems"]')));
  const rows = await browser.execute((s) => [...document.querySelectorAll(s)].map((r) => r.textContent), paneSel(".zv-browser-problem"));
  const text = rows.join("\n");
  assert.match(text, /fixture console error 42/);
  assert.match(text, /fixture warning/);
  assert.match(text, /Uncaught.*fixture uncaught/);
  assert.ok(text.includes(`GET ${server.base}/missing.json -> 404`), text);
  // A new document starts a new list.
  await go(`${server.base}/`);
  await waitUntil(browser, async () => (await count()) === 0, "the problems of the old page stayed");
  assert.ok(await click(paneSel('button[aria-label="Page problems"]')));
});

test("a download lands under a free name and says where", async () => {
  const target = join(dataDir, "downloads", "report (1).bin");
  await go(`${server.base}/${DOWNLOAD_NAME}`);
  await waitUntil(browser, () => existsSync(target) && readFileSync(target).equals(DOWNLOAD_BYTES), "the download did not arrive", 45000);
  assert.equal(readFileSync(join(dataDir, "downloads", DOWNLOAD_NAME), "utf8"), "kept\n");
  const want = `Downloaded report (1).bin to ${join(dataDir, "downloads")}.`;
  await waitUntil(browser, async () => (await toasts()).some((t) => t.startsWith(want)), "no notice of the download");
});

test("the pane follows a dragged splitter, and a menu over it covers it with a still picture", async () => {
  // A second pane beside the first gives a splitter to drag.
  await browser.execute((id) => document.querySelector(`.tab[data-pane-id="${id}"]`)?.click(), pane);
  assert.ok(await click('button[aria-label="New Browser"]'));
  await waitUntil(browser, () => browser.execute(() => document.querySelectorAll(".zv-browser[data-browser-pane]").length === 2), "no second pane");
  await waitLinedUp(pane, "the first pane did not follow the new layout");
  const before = await inspect();
  // The splitter lies at the first pane's right or bottom edge, by where the layout put the second one.
  const sash = await browser.execute((id) => {
    const view = document.querySelector(`.zv-browser[data-browser-pane="${id}"]`).getBoundingClientRect();
    const rects = [...document.querySelectorAll(".dv-sash")].map((s) => s.getBoundingClientRect());
    const centre = (r) => ({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
    const right = rects.find((r) => r.height > 100 && r.width > 0 && Math.abs(r.left + r.width / 2 - view.right) < 20);
    if (right) return { ...centre(right), across: true };
    const below = rects.find((r) => r.width > 100 && r.height > 0 && Math.abs(r.top + r.height / 2 - view.bottom) < 20);
    if (below) return { ...centre(below), across: false };
    return { missing: { view: [view.left, view.top, view.right, view.bottom], sashes: rects.map((r) => [r.left, r.top, r.width, r.height]) } };
  }, pane);
  assert.ok(!sash.missing, `no splitter between the panes: ${JSON.stringify(sash.missing)}`);
  const to = sash.across ? { x: sash.x - 120, y: sash.y } : { x: sash.x, y: sash.y - 120 };
  dragWithMouse(sash, to);
  const side = sash.across ? "width" : "height";
  await waitUntil(browser, async () => (await inspect())[side] < before[side] - 50, `the native view's ${side} did not follow the splitter`);
  await waitLinedUp(pane, "the native view does not lie where the pane is after the drag");

  // A context menu opened over the pane covers it: the view goes out of sight and a still stands in.
  await browser.execute((id) => {
    const tab = document.querySelector(`.tab[data-pane-id="${id}"]`);
    const r = tab.getBoundingClientRect();
    tab.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.bottom - 2 }));
  }, pane);
  await waitUntil(browser, async () => !(await inspect()).drawn, "the menu did not cover the page");
  await waitUntil(browser, () => browser.execute((s) => !!document.querySelector(s), paneSel(".zv-browser-still")), "no still picture while covered");
  await browser.execute(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true })));
  await browser.execute(() => document.querySelector(".zv-browser-address")?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
  await waitUntil(browser, () => browser.execute(() => !document.querySelector(".menu[role=menu]")), "the menu stays open");
  await waitLinedUp(pane, "the page did not come back when the menu closed");
  await waitUntil(browser, () => browser.execute((s) => !document.querySelector(s), paneSel(".zv-browser-still")), "the still picture stayed");
});
