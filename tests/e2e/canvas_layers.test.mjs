// One stacking order for the whole page: the application menus and the command palette lie above a
// floating group that sits under them.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startProgram, waitForPage } from "./harness.mjs";
import { waitUntil } from "./views.mjs";

let program;
let browser;

before(async () => {
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
});

// What the page shows at the centre of each element matching `selector` belongs to that element.
const topmost = (selector) =>
  browser.execute((selector) => {
    const found = [...document.querySelectorAll(selector)].filter((el) => el.getBoundingClientRect().height > 0);
    if (!found.length) return null;
    return found.map((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { ok: !!hit && (hit === el || el.contains(hit)), hit: hit?.className?.toString().slice(0, 60) ?? null };
    });
  }, selector);

test("menus and the palette lie above a floating group", async () => {
  await browser.execute(() => window.__zoltAutomation.openPane("bookmarks", {}, "Bookmarks"));
  // A floating pane moved to the window's top left corner, under where the menus open.
  await browser.execute(() => window.__zoltAutomation.runCommand("zolt.pane.float"));
  await waitUntil(browser, () => browser.execute(() => !!document.querySelector(".dv-resize-container")), "no floating group");
  await browser.execute(() => {
    const float = document.querySelector(".dv-resize-container");
    // Its position is relative to the canvas, which starts right of the side bar.
    const origin = float.offsetParent.getBoundingClientRect();
    Object.assign(float.style, { left: `${-origin.left}px`, top: "0px", width: "1200px", height: "800px" });
  });
  const floatCovers = (selector) =>
    browser.execute((selector) => {
      const float = document.querySelector(".dv-resize-container").getBoundingClientRect();
      const el = document.querySelector(selector)?.getBoundingClientRect();
      return !!el && el.left < float.right && el.right > float.left && el.top < float.bottom && el.bottom > float.top;
    }, selector);

  // The File menu.
  await browser.execute(() => [...document.querySelectorAll("nav.menu-bar button.menu-title")].find((b) => b.textContent === "File").click());
  await waitUntil(browser, async () => (await topmost(".menu")) !== null, "the File menu did not open");
  assert.ok(await floatCovers(".menu"), "the floating group does not lie under the menu");
  assert.deepEqual((await topmost(".menu")).filter((m) => !m.ok), [], "the File menu is covered");
  await browser.keys("Escape");
  await waitUntil(browser, async () => (await topmost(".menu")) === null, "the File menu did not close");

  // The command palette.
  await browser.execute(() => window.__zoltAutomation.runCommand("workbench.action.showCommands"));
  await waitUntil(browser, async () => (await topmost(".palette")) !== null, "the palette did not open");
  assert.ok(await floatCovers(".palette"), "the floating group does not lie under the palette");
  assert.deepEqual((await topmost(".palette")).filter((m) => !m.ok), [], "the palette is covered");
  await browser.keys("Escape");
  await waitUntil(browser, async () => (await topmost(".palette")) === null, "the palette did not close");
});
