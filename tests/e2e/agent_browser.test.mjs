// An agent driving a Browser pane through its browser tools, in the real window. A fake Claude Code,
// launched by the program from the launcher, gets the tool server's MCP configuration and its token;
// the fake MCP client with that token then reads and drives a fixture page: snapshot with refs, click,
// type, select, scroll, wait and console. The pane the window opened for the agent shows the agent's
// action; the user takes the pane back (the next tool call is refused) and gives it back.
// Wrong tokens, Host headers and oversize bodies are the tool server's own tests' (tests/agent_browser).
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { pageInvoke, withTimeout } from "./harness.mjs";
import { openFolder, startWithAgentsInTerminals, trustFolder, waitForPage, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures");
const client = join(fixtures, "agent_browser/browser-client");
const run = promisify(execFile);

let program;
let browser;
let scratch;
let repo;
let record;
let server;
let origin;
let agent; // {config, token}

// A page with something for every tool: a button that shows a text a moment later and logs an error,
// a labelled field whose value is echoed, a list to choose in, and enough height to scroll.
const AGENT_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>Agent Fixture</title></head>
<body style="margin:0;font:16px sans-serif">
<h1>Agent fixture</h1>
<button id="go" onclick="setTimeout(() => { document.getElementById('late').textContent = 'Saved!'; }, 700); console.error('fixture click error');">Save</button>
<p id="late"></p>
<label>Name <input id="name" oninput="document.getElementById('echo').textContent = 'Hello ' + this.value"></label>
<p id="echo"></p>
<label>Colour <select id="colour" onchange="document.getElementById('picked').textContent = 'Picked ' + this.value">
  <option value="r">Red</option><option value="g">Green</option><option value="b">Blue</option></select></label>
<p id="picked"></p>
<div style="height:3000px"></div><p>Bottom</p>
</body></html>`;

function startAgentPageServer() {
  const s = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(req.url === "/second" ? "<!doctype html><title>Second</title><p>Second page</p>" : AGENT_PAGE);
  });
  return new Promise((ok) => s.listen(0, "127.0.0.1", () => ok(s)));
}

function git(...args) {
  return execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", ...args], { cwd: repo, encoding: "utf8" });
}

// One tool call through the fake MCP client with the agent's token: {isError, text}.
async function call(tool, args = {}) {
  const env = { ...process.env, ZOLT_BROWSER_TOKEN: agent.token };
  let out;
  try {
    out = (await run(client, ["--config", agent.config, "call", tool, JSON.stringify(args)], { env, timeout: 150000 })).stdout;
  } catch (error) {
    if (error.code !== 3) throw error;
    out = error.stdout;
  }
  const result = JSON.parse(out);
  const text = result.content.filter((b) => b.type === "text").map((b) => b.text).join("\n");
  return { isError: !!result.isError, text, content: result.content };
}

// The ref the outline gives the first line that matches.
function refOf(outline, pattern) {
  const line = outline.split("\n").find((l) => pattern.test(l) && /\[ref=e\d+\]/.test(l));
  assert.ok(line, `no line with a ref matches ${pattern} in:\n${outline}`);
  return /\[ref=(e\d+)\]/.exec(line)[1];
}

const agentPane = () => browser.execute(() => document.querySelector(".zv-browser-agent-strip")?.dataset.agentPane ?? null);
const stripText = () => browser.execute(() => document.querySelector(".zv-browser-agent-strip")?.textContent ?? "");

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-agent-browser-")));
  repo = join(scratch, "project");
  execFileSync("mkdir", [repo]);
  git("init", "--quiet", "--initial-branch=main");
  writeFileSync(join(repo, "README.md"), "# project\n");
  git("add", "-A");
  git("commit", "--quiet", "-m", "base");
  const home = join(scratch, "home");
  cpSync(join(fixtures, "agents/home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  process.env.PATH = `${join(fixtures, "agents/pty-bin")}:/usr/local/bin:/usr/bin:/bin`;
  record = join(scratch, "record.json");
  process.env.FAKE_AGENT_RECORD = record;
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  server = await startAgentPageServer();
  origin = `http://127.0.0.1:${server.address().port}`;
  program = await startWithAgentsInTerminals();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("an agent launched by the program gets the browser tools, opens a pane the user sees and drives a page", async () => {
  // Launch one Claude Code agent in the open folder from the launcher.
  await withTimeout((await browser.$('.status-bar [data-action="open-launcher"]')).click(), 10000, "opening the launcher");
  const launcher = await browser.$("[data-launcher]");
  await launcher.waitForDisplayed({ timeout: 10000 });
  await withTimeout((await launcher.$('[data-preset="solo"]')).click(), 10000, "choosing one agent");
  const engines = () => browser.execute(() => [...document.querySelectorAll('[data-launcher] [data-slot="0"] select[data-field="engine"] option')].map((o) => o.value));
  await waitUntil(browser, async () => (await engines()).includes("claude"), "the launcher does not offer the fake Claude Code");
  await (await launcher.$('[data-slot="0"] [data-field="engine"]')).selectByAttribute("value", "claude");
  await withTimeout((await launcher.$('[data-isolation="shared"]')).click(), 10000, "choosing the shared checkout");
  await withTimeout((await launcher.$('[data-action="launch"]')).click(), 10000, "launching");
  await waitUntil(browser, async () => existsSync(record), "the fake agent did not start", 30000);

  // It was given the MCP configuration and its token.
  const started = JSON.parse(readFileSync(record, "utf8"));
  const config = started.args.find((a) => a.startsWith("--mcp-config="))?.slice("--mcp-config=".length);
  assert.ok(config, `no --mcp-config in ${JSON.stringify(started.args)}`);
  assert.ok(started.env.ZOLT_BROWSER_TOKEN, "no token in the agent's environment");
  agent = { config, token: started.env.ZOLT_BROWSER_TOKEN };

  // Before any page: the tools that need one say how to get one.
  const early = await call("browser_snapshot");
  assert.deepEqual([early.isError, early.text], [true, "No page is open for you yet: open one with browser_navigate."]);

  // browser_navigate asks the window for a pane, which opens in the agents' profile and shows the agent.
  const opened = await call("browser_navigate", { url: `${origin}/` });
  assert.equal(opened.isError, false, opened.text);
  assert.match(opened.text, new RegExp(`^Opened ${origin}/\\.\\nPage: Agent Fixture \\(${origin}/\\)`));
  await waitUntil(browser, async () => (await agentPane()) !== null, "no pane shows the agent's use", 20000);
  assert.match(await stripText(), /Claude Code/);

  // The outline has refs; a click acts on the page and reports the page's console error.
  const snapshot = await call("browser_snapshot");
  assert.equal(snapshot.isError, false, snapshot.text);
  assert.match(snapshot.text, /^Read the page as it is now\.\nPage: Agent Fixture/);
  const save = refOf(snapshot.text, /button "Save"/);
  const clicked = await call("browser_click", { ref: save, element: "Save button" });
  assert.equal(clicked.isError, false, clicked.text);
  assert.match(clicked.text, /^Clicked button "Save"\./);
  await waitUntil(browser, async () => /Clicked button "Save"|Clicking button "Save"/.test(await stripText()), "the pane does not show the agent's click");

  // Waiting for the text the click shows a moment later.
  const waited = await call("browser_wait", { text: "Saved!", seconds: 10 });
  assert.equal(waited.isError, false, waited.text);
  assert.match(waited.text, /^The page shows "Saved!"\./);

  // The console tool lists the click's error.
  const consoleText = await call("browser_console");
  assert.match(consoleText.text, /console error: fixture click error/);

  // Typing into the labelled field.
  const name = refOf(snapshot.text, /textbox "Name"/);
  const typed = await call("browser_type", { ref: name, text: "Ada", element: "Name field" });
  assert.equal(typed.isError, false, typed.text);
  assert.match(typed.text, /^Typed into textbox "Name"\./);
  assert.match(typed.text, /Hello Ada/);

  // Choosing in the list by an option's text, any case.
  const colour = refOf(snapshot.text, /(combobox|PopUpButton|listbox) "Colour"/);
  const chosen = await call("browser_select", { ref: colour, values: [" GREEN "] });
  assert.equal(chosen.isError, false, chosen.text);
  assert.match(chosen.text, /^Chose "Green" in /);
  assert.match(chosen.text, /Picked g/);

  // Scrolling down a screen moves the view.
  const scrolled = await call("browser_scroll", { direction: "down" });
  assert.equal(scrolled.isError, false, scrolled.text);
  const [, top] = /^Scrolled down\. The pane shows (\d+) to \d+ px of the page's \d+ px\.$/.exec(scrolled.text) ?? [];
  assert.ok(Number(top) > 0, scrolled.text);
});

test("the user takes the pane back, the agent is refused, and gets it back", async () => {
  assert.ok(agent, "the first test did not launch the agent");
  const take = await browser.$(".zv-browser-agent-strip button");
  await withTimeout(take.click(), 10000, "taking the pane back");
  await waitUntil(browser, async () => /You took this pane back/.test(await stripText()), "the strip does not show the pane taken back");
  const refused = await call("browser_snapshot");
  assert.deepEqual(
    [refused.isError, refused.text],
    [true, "The user took your Browser pane back and stopped your use of the browser. Do not use the browser tools again unless the user asks you to."],
  );
  const listed = await pageInvoke(browser, "agent_browser_panes", {});
  assert.equal(listed.ok, true);
  assert.equal(listed.value.length, 1);
  assert.equal(listed.value[0].stopped, true);

  await withTimeout((await browser.$(".zv-browser-agent-strip button")).click(), 10000, "giving the pane back");
  await waitUntil(browser, async () => !/You took this pane back/.test(await stripText()), "the strip still shows the pane taken back");
  const again = await call("browser_snapshot");
  assert.equal(again.isError, false, again.text);
  assert.match(again.text, /Agent Fixture/);
});
