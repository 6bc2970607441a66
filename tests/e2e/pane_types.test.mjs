// e2e-file-timeout-ms: 360000
// Every pane type opens in the real window: each row opens one pane as the shell's openers do and
// waits for its own view to be drawn — not a "not available yet" placeholder,
// not the error boundary, not the loading stand-in of a view loaded on first show.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { keysTarget, startKeysSession, stopKeysSession } from "./keys.mjs";
import { waitUntil } from "./views.mjs";

let session;
let browser;

before(async () => {
  session = await startKeysSession();
  ({ browser } = session);
});

after(() => stopKeysSession(session));

// What the pane shows: "drawn", or why not.
const paneState = (id) =>
  browser.execute((id) => {
    const mine = [...document.querySelectorAll("[data-pane-id]")].filter((el) => el.dataset.paneId === id);
    if (mine.some((el) => el.classList.contains("pane-boundary"))) return "the error boundary";
    const body = mine.find((el) => el.classList.contains("pane-body"));
    if (!body) return "no pane body";
    if (/is not available yet/.test(body.textContent ?? "")) return "a not-available placeholder";
    if (body.querySelector(".lazy-view-loading")) return "still loading";
    const own = [...body.children].filter((child) => child.childElementCount > 0 || (child.textContent ?? "").trim() !== "");
    return own.length > 0 ? "drawn" : "an empty body";
  }, id);

test("each pane type opens with its own view", async () => {
  const root = session.root;
  const file = keysTarget(root);
  const rows = [
    ["session", { kind: "shell", title: "Terminal", cwd: root, shell: null, task: null, sessionId: null }, "Terminal"],
    ["editor", { path: file, preview: false }, "alpha.ts"],
    ["diff", { path: file, staged: false }, "alpha.ts (Working Tree)"],
    ["merge", { path: file }, "Merging: alpha.ts"],
    ["browser", { url: "about:blank" }, "Browser"],
    ["explorer", {}, "Explorer"],
    ["search", {}, "Search"],
    ["git", {}, "Source Control"],
    ["problems", {}, "Problems"],
    ["output", {}, "Output"],
    ["settings", {}, "Settings"],
    ["audit", {}, "Audit Log"],
    ["sessions", {}, "Sessions"],
    ["bookmarks", {}, "Bookmarks"],
    ["extension", { id: "zolt-test.absent" }, "zolt-test.absent"],
    ["review", {}, "Review"],
    ["mcp", { serverId: null, tab: "settings" }, "New MCP Server"],
    ["plugin", { plugin: "absent", pane: "main" }, "Plugin"],
    ["webview", { handle: "absent" }, "Webview"],
    ["pty", { id: "absent", name: "Extension Terminal" }, "Extension Terminal"],
    ["kestravo", { missionId: null }, "KESTRAVO"],
    ["debugConsole", {}, "Debug Console"],
  ];
  const failures = [];
  for (const [type, params, title] of rows) {
    const id = await browser.execute((t, p, n) => window.__zoltAutomation.openPane(t, p, n), type, params, title);
    try {
      await waitUntil(browser, async () => (await paneState(id)) === "drawn", `the ${type} pane was not drawn`, 15000);
    } catch {
      failures.push(`${type}: ${await paneState(id)}`);
    }
  }
  assert.deepEqual(failures, []);
});
