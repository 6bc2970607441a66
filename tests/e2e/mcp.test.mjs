// MCP servers in the real window, against the SDK's example "everything" server over standard streams:
// the user adds the server in the Extensions view, starts it, sees its tools with their verdicts, sets a
// rule, runs a tool from the pane's form, and answers the approval of a plugin's call.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { showSideView, waitForPage, waitGone, waitUntil } from "./views.mjs";

const require = createRequire(import.meta.url);
const everything = require.resolve("@modelcontextprotocol/server-everything/dist/index.js");

let program;
let browser;
let folder;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "zolt-mcp-e2e-"));
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const textAt = (selector) => browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);
const attrAt = (selector, name) => browser.execute((s, n) => document.querySelector(s)?.getAttribute(n) ?? null, selector, name);

async function click(selector, what) {
  const el = await browser.$(selector);
  await el.waitForDisplayed({ timeout: 20000, timeoutMsg: `${what} is not shown` });
  await withTimeout(el.click(), 10000, what);
}

// Sets a field's text through its element, so React hears it; typing through the driver drops doubled
// letters, which paths are full of.
async function fill(selector, text) {
  const done = await browser.execute(
    (selector, text) => {
      const el = document.querySelector(selector);
      if (!el) return false;
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value").set.call(el, text);
      el.dispatchEvent(new Event("input", { bubbles: true }));
      return true;
    },
    selector,
    text,
  );
  assert.ok(done, `no field ${selector}`);
}

async function choose(selector, value) {
  const done = await browser.execute(
    (selector, value) => {
      const el = document.querySelector(selector);
      if (!el || ![...el.options].some((o) => o.value === value)) return false;
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, value);
      el.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    },
    selector,
    value,
  );
  assert.ok(done, `no option ${value} in ${selector}`);
}

const tool = (name) => `.mcp-pane .mcp-tool[data-tool="${name}"]`;

test("a user adds an MCP server, sees its tools with verdicts, runs a tool and answers an approval", async () => {
  await showSideView(browser, "Extensions");
  await click('[data-action="add-mcp-server"]', "the Add MCP Server button");
  await (await browser.$('.mcp-pane[data-mcp-pane="new"]')).waitForDisplayed({ timeout: 20000 });

  await fill('.mcp-settings input[name="name"]', "Everything");
  await fill('.mcp-settings input[name="command"]', "node");
  await fill('.mcp-settings textarea[name="args"]', `${everything}\nstdio`);
  await fill('.mcp-settings input[name="cwd"]', folder);
  await click('[data-action="save-server"]', "Add Server");

  // The pane becomes the server's, and the Extensions view lists it.
  await (await browser.$('.mcp-pane[data-mcp-pane="everything"]')).waitForDisplayed({ timeout: 20000 });
  await waitUntil(browser, async () => (await attrAt('[data-mcp-server="everything"]', "data-status")) === "stopped", "the server is not listed");

  await click('.mcp-pane [data-action="start"]', "Start");
  await waitUntil(browser, async () => (await attrAt(".mcp-pane [data-status]", "data-status")) === "running", "the server did not start", 60000);
  await (await browser.$(tool("echo"))).waitForDisplayed({ timeout: 20000 });
  assert.equal(await attrAt(tool("echo"), "data-verdict"), "ask");
  assert.match(await textAt(`${tool("echo")} .mcp-verdict`), /Ask \(no rule\)/);

  // A rule of the tool's own changes its verdict.
  await choose(`${tool("get-env")} select.mcp-rule`, "deny");
  await waitUntil(
    browser,
    async () => (await attrAt(tool("get-env"), "data-verdict")) === "deny",
    async () =>
      `the deny rule did not show: the row says ${await attrAt(tool("get-env"), "data-verdict")}, its list ${await browser.execute((s) => document.querySelector(s)?.value ?? null, `${tool("get-env")} select.mcp-rule`)}; ` +
      `the program holds the rules ${JSON.stringify(await pageInvoke(browser, "tool_rules", {}))}; notices ${JSON.stringify(await browser.execute(() => [...document.querySelectorAll(".toast")].map((t) => t.textContent)))}`,
  );

  // Running echo from the form: the user's own request is the approval.
  await click(`${tool("echo")} [data-action="run-tool"]`, "Run… of echo");
  await fill('.mcp-run[data-run-tool="echo"] textarea', '{"message": "hi from the pane"}');
  await click('.mcp-run [data-action="call-tool"]', "Run");
  await waitUntil(browser, async () => (await attrAt(".mcp-outcome", "data-outcome")) === "approved", "echo did not run", 30000);
  assert.match(await textAt(".mcp-outcome .mcp-result"), /hi from the pane/);

  // A plugin's call waits for the user, who allows it and remembers the answer.
  await browser.execute(() => {
    const bridge = window.__ZOLT_INTERNALS__;
    window.__pluginCall = null;
    fetch(bridge.ipc + "mcp_call", {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-zolt-invoke-key": bridge.invokeKey },
      body: JSON.stringify({
        server: "everything",
        tool: "get-sum",
        arguments: { a: 2, b: 3 },
        actor: { kind: "plugin", id: "sums", command: "sums.add" },
      }),
    })
      .then(async (r) => (window.__pluginCall = { ok: r.ok, value: JSON.parse(await r.text()) }))
      .catch((e) => (window.__pluginCall = { failed: String(e) }));
  });
  const approval = await browser.$('.mcp-approval[role="dialog"]');
  await approval.waitForDisplayed({ timeout: 20000 });
  const question = await approval.getText();
  assert.match(question, /Run Get Sum Tool from Everything\?/);
  assert.match(question, /mcp__everything__get-sum/);
  assert.match(question, /Requested by the plugin sums \(command sums\.add\)\./);
  assert.match(question, /read-only/);
  await click(".mcp-approval .mcp-remember input", "the remember box");
  await click('.mcp-approval [data-action="allow"]', "Allow");
  await waitGone(browser, ".mcp-approval", "the approval dialog did not close");
  await waitUntil(browser, () => browser.execute(() => window.__pluginCall !== null), "the plugin's call did not end", 30000);
  const call = await browser.execute(() => window.__pluginCall);
  assert.equal(call.ok, true, JSON.stringify(call));
  assert.equal(call.value.outcome, "approved");
  assert.match(JSON.stringify(call.value.result.content), /5/);
  // The remembered answer is a rule for exactly that tool.
  await waitUntil(browser, async () => (await attrAt(tool("get-sum"), "data-verdict")) === "allow", "the remembered rule did not show");

  await click('.mcp-pane [data-tab="log"]', "the Log tab");
  await waitUntil(browser, async () => /\[zolt\] connected: /.test((await textAt(".mcp-log")) ?? ""), "the log shows no connection");

  await click('.mcp-pane [data-action="stop"]', "Stop");
  await waitUntil(browser, async () => (await attrAt(".mcp-pane [data-status]", "data-status")) === "stopped", "the server did not stop");
});
