// Themes and terminals in the real window: the light theme chosen from the Manage menu reaches the
// terminal's colours (its background and the palette's rules for its text), the bottom panel's tab
// labels and the Review pane's texts; a terminal pane whose session is gone after a reload says so
// and starts a new shell on Enter.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { pageInvoke, withTimeout } from "./harness.mjs";
import { startReview } from "./review_fixture.mjs";
import { typeInto } from "./terminals.mjs";
import { waitForPage, waitUntil } from "./views.mjs";
import { paneHeaderSelector } from "./launch_agent.mjs";

let r;
let browser;

before(async () => {
  r = await startReview();
  browser = r.browser;
  // Terminals draw with the DOM renderer here, so their rows can be read; a shell without start-up
  // files, so the user's own files cannot hold the test up. The page reads both at start.
  await pageInvoke(browser, "settings_set_user", { key: "terminal.gpuAcceleration", value: "off" });
  await pageInvoke(browser, "settings_set_user", { key: "terminal.shell", value: "/bin/sh" });
  // The layout is saved a moment after it changes: the reload waits until it names the Review pane.
  await waitUntil(
    browser,
    async () => {
      const saved = await pageInvoke(browser, "workspace_session_load", {});
      const text = typeof saved.value === "string" ? saved.value : JSON.stringify(saved.value ?? "");
      return /contentComponent\\*":\\*"review/.test(text);
    },
    "the layout was not saved with the Review pane",
  );
  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  await (await browser.$('[data-pane="review"]')).waitForDisplayed({ timeout: 20000 });
});

after(async () => {
  await r?.stop();
});

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

async function menuItem(label) {
  const item = await browser.$(`//*[@role="menuitem"][.//span[@class="menu-label"][normalize-space(.)="${label}"]]`);
  await item.waitForDisplayed({ timeout: 5000, timeoutMsg: `no menu item ${label}` });
  return item;
}

// The contrast ratio of each matched element's text against the first opaque background behind it.
function contrasts(selector) {
  return browser.execute((selector) => {
    const rgb = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
    const luminance = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const backgroundOf = (el) => {
      for (let at = el; at; at = at.parentElement) {
        const c = rgb(getComputedStyle(at).backgroundColor);
        if (c.length === 3 || (c.length === 4 && c[3] > 0.5)) return c.slice(0, 3);
      }
      return [255, 255, 255];
    };
    return [...document.querySelectorAll(selector)]
      .filter((el) => el.getClientRects().length && el.textContent.trim())
      .map((el) => {
        const a = luminance(rgb(getComputedStyle(el).color).slice(0, 3)) + 0.05;
        const b = luminance(backgroundOf(el)) + 0.05;
        return { text: el.textContent.trim().slice(0, 30), ratio: Math.round((Math.max(a, b) / Math.min(a, b)) * 10) / 10 };
      });
  }, selector);
}

async function assertReadable(selector, what) {
  const found = await contrasts(selector);
  assert.ok(found.length > 0, `no ${what} found`);
  const poor = found.filter((f) => f.ratio < 3);
  assert.deepEqual(poor, [], `${what} hard to read`);
}

test("the light theme chosen from the Manage menu reaches the terminal, the panel's tabs and the Review pane", async () => {
  // The panel's button starts a terminal in the bottom panel when there is none yet.
  await withTimeout((await browser.$('button[aria-label="Toggle Panel"]')).click(), 10000, "showing the panel");
  const term = await browser.$('.zv-session[data-state="running"] .zv-terminal');
  await term.waitForExist({ timeout: 20000, timeoutMsg: "no running terminal" });

  await withTimeout((await browser.$('nav.activity-bar button[aria-label="Manage"]')).click(), 10000, "opening Manage");
  await (await menuItem("Themes")).click();
  await (await menuItem("Color Theme")).click();
  await (await menuItem("ZOLT Light")).click();
  await waitFor(() => browser.execute(() => document.documentElement.dataset.theme === "zolt-light"), "the theme did not change");

  const background = await browser.execute(() => getComputedStyle(document.querySelector(".zv-terminal")?.shadowRoot?.querySelector(".xterm-viewport") ?? document.body).backgroundColor);
  assert.equal(background, "rgb(255, 255, 255)", "the terminal stayed dark");
  // The palette's rules reach the rows, after the change too: red text is drawn red, the rest in the
  // light theme's dark text colour.
  const id = Number(await term.getAttribute("data-session-id"));
  await typeInto(browser, id, "printf '\\033[31mzv-red\\033[0m zv-plain\\n'\r");
  const colours = () =>
    browser.execute(() => {
      const root = document.querySelector(".zv-terminal")?.shadowRoot;
      const red = [...(root?.querySelectorAll(".xterm-rows span") ?? [])].find((span) => span.textContent === "zv-red");
      if (!red) return null;
      return { red: getComputedStyle(red).color, rows: getComputedStyle(root.querySelector(".xterm-rows")).color, className: red.className };
    });
  await waitFor(async () => !!(await colours()), "the red text was not drawn");
  const drawn = await colours();
  const [r, g, b] = (drawn.red.match(/[\d.]+/g) ?? []).map(Number);
  assert.ok(/xterm-fg-1\b/.test(drawn.className) && r > 120 && r > g + 40 && r > b + 40, `the red text is drawn ${drawn.red} (${drawn.className})`);
  assert.ok((drawn.rows.match(/[\d.]+/g) ?? []).slice(0, 3).every((c) => Number(c) < 128), `the terminal's text is drawn ${drawn.rows}`);
  await assertReadable(".dv-tabs-and-actions-container .tab-title", "tab labels");
  await assertReadable('[data-pane="review"] button, [data-pane="review"] .zv-muted, [data-pane="review"] span', "Review pane texts");

  // The choice is stored: the settings hold it after a reload.
  const stored = await pageInvoke(browser, "settings_get_user", {});
  assert.equal(stored.value?.["workbench.theme"], "zolt-light");
});

test("a terminal pane whose session is gone after a reload offers a new shell, and Enter starts it", async () => {
  const old = await browser.$('.zv-session[data-state="running"] .zv-terminal');
  await old.waitForExist({ timeout: 20000, timeoutMsg: "no running terminal" });
  const id = Number(await old.getAttribute("data-session-id"));
  // The saved layout names the session before it goes.
  await waitFor(async () => {
    const saved = await pageInvoke(browser, "workspace_session_load", {});
    const text = typeof saved.value === "string" ? saved.value : JSON.stringify(saved.value ?? "");
    return text.includes(`"sessionId":${id}`) || text.includes(`\\"sessionId\\":${id}`);
  }, "the layout was not saved with the session");
  assert.equal((await pageInvoke(browser, "terminal_kill", { id })).ok, true);
  assert.equal((await pageInvoke(browser, "terminal_remove", { id })).ok, true);

  await withTimeout(browser.refresh(), 15000, "reloading");
  await waitForPage(browser);
  const dead = await browser.$('.zv-session[data-state="disconnected"]');
  await dead.waitForExist({ timeout: 20000, timeoutMsg: "the restored pane did not find its session gone" });
  await waitFor(
    () => browser.execute(() => (document.querySelector('.zv-session[data-state="disconnected"] .zv-terminal')?.shadowRoot?.querySelector(".xterm-rows")?.textContent ?? "").includes("Press Enter to start a new shell")),
    "no hint to start a new shell",
  );
  // The pane's header line (its tab row) offers a new shell too.
  const header = await paneHeaderSelector(browser, '.zv-session[data-state="disconnected"]');
  assert.equal(await (await browser.$(`${header} button[data-action="start-new-shell"]`)).isDisplayed(), true);

  await (await dead.$(".zv-terminal")).click();
  await browser.keys("Enter");
  const fresh = await browser.$('.zv-session[data-state="running"] .zv-terminal');
  await fresh.waitForExist({ timeout: 20000, timeoutMsg: "Enter did not start a new shell" });
  assert.notEqual(Number(await fresh.getAttribute("data-session-id")), id);
  await fresh.click();
  await browser.keys("echo zv-fresh");
  await browser.keys("Enter");
  await waitFor(
    () => browser.execute(() => [...document.querySelectorAll(".zv-terminal")].flatMap((t) => [...(t.shadowRoot?.querySelectorAll(".xterm-rows > div") ?? [])]).some((row) => row.textContent.trim() === "zv-fresh")),
    "the new shell did not answer",
  );
});
