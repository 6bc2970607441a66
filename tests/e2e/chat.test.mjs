// The chat view as a user sees it, in the real window, with stand-ins for Claude Code and Codex CLI
// that speak their structured formats (tests/fixtures/agents/chat-bin): an answer streams in, a
// permission question is answered, an image goes along with a message, and the pane survives being
// closed and opened again (attached to the running agent, then from the conversation's history once
// the agent has ended); a Codex turn shows its thinking, its command and its answer, and “new
// conversation” said through the voice receiver starts the active chat over.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { focusWindow, press, type } from "./keys.mjs";
import { answerDialog, openFolder, sayFromOutside, setField, trustFolder, waitForPage, waitGone, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;
let repo;

// A 1×1 PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-chat-")));
  repo = join(scratch, "project");
  execFileSync("mkdir", [repo]);
  execFileSync("git", ["init", "--quiet", "--initial-branch=main"], { cwd: repo });
  writeFileSync(join(repo, "README.md"), "# project\n");
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  delete process.env.CLAUDE_CONFIG_DIR;
  delete process.env.CODEX_HOME;
  process.env.PATH = `${join(fixtures, "chat-bin")}:/usr/local/bin:/usr/bin:/bin`;
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, repo);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const chatPane = (agent) => `.zv-chat[data-agent="${agent}"]`;

async function launch(engine) {
  await withTimeout((await browser.$('.status-bar [data-action="open-launcher"]')).click(), 10000, "opening the launcher");
  const launcher = await browser.$("[data-launcher]");
  await launcher.waitForDisplayed({ timeout: 10000 });
  const engineField = await launcher.$('[data-slot="0"] [data-field="engine"]');
  await browser.waitUntil(async () => (await engineField.$$("option")).length > 0, { timeout: 30000, timeoutMsg: "no engine found" });
  await engineField.selectByAttribute("value", engine);
  await withTimeout((await launcher.$('[data-action="launch"]')).click(), 10000, "launching");
  await launcher.waitForExist({ reverse: true, timeout: 10000 });
  await (await browser.$(chatPane(engine))).waitForExist({ timeout: 15000 });
}

const chatState = (agent) => browser.execute((sel) => document.querySelector(sel)?.dataset.chatState ?? null, chatPane(agent));

// The texts of the rows drawn, by kind.
const rows = (agent, kind) =>
  browser.execute(
    (sel, kind) => [...document.querySelectorAll(`${sel} [data-chat-row="${kind}"]`)].map((r) => r.textContent.trim()),
    chatPane(agent),
    kind,
  );

// Types into the message box as the user does (real key presses) and sends with Enter.
async function sendMessage(agent, text) {
  const box = await browser.$(`${chatPane(agent)} [data-chat-input]`);
  await withTimeout(box.click(), 10000, "focusing the message box");
  focusWindow();
  type(text);
  await waitUntil(browser, async () => (await box.getProperty("value")) === text, `the message box does not hold ${JSON.stringify(text)}`);
  press("Return");
  await waitUntil(browser, async () => (await box.getProperty("value")) === "", "Enter did not send the message");
}

test("a Claude Code chat streams its answer, asks before writing, takes an image and survives its pane closing", async () => {
  await launch("claude");
  const pane = chatPane("claude");
  await waitUntil(browser, async () => (await chatState("claude")) === "idle", "the chat did not become ready", 30000);

  // Shift+Enter starts a new line instead of sending.
  const box = await browser.$(`${pane} [data-chat-input]`);
  await withTimeout(box.click(), 10000, "focusing the message box");
  focusWindow();
  type("first line");
  press("shift+Return");
  type("second");
  await waitUntil(browser, async () => (await box.getProperty("value")) === "first line\nsecond", "Shift+Enter did not add a line");
  await browser.execute((sel) => {
    const input = document.querySelector(`${sel} [data-chat-input]`);
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(input, "");
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, pane);

  // The answer shows while it streams, then whole, with the turn's cost and usage.
  await sendMessage("claude", "hi agent");
  await waitUntil(browser, async () => (await rows("claude", "user")).includes("hi agent"), "the message does not show");
  await (await browser.$(`${pane} [data-chat-row="answer"][data-streaming]`)).waitForExist({ timeout: 15000 });
  const partial = await browser.execute((sel) => document.querySelector(`${sel} [data-chat-row="answer"][data-streaming]`)?.textContent ?? "", pane);
  assert.ok(partial.startsWith("You said") || partial.startsWith("You"), `partial answer: ${partial}`);
  const answer = "You said: hi agent. This answer streams in from the fake agent.";
  await waitUntil(browser, async () => (await rows("claude", "answer")).includes(answer), "the whole answer does not show");
  await waitUntil(browser, async () => (await rows("claude", "result")).some((r) => /^Done in [\d.]+ s · \$0\.0012 · 12 in · 34 out$/.test(r)), "no result line");
  assert.equal(await browser.execute((sel) => document.querySelectorAll(`${sel} [data-streaming]`).length, pane), 0);

  // Messages queued in the composer under the chat while the agent answers go to it one at a time,
  // each once it waits again, in the queue's order.
  const composer = `${pane} [data-composer]`;
  await sendMessage("claude", "a long one");
  await waitUntil(browser, async () => (await chatState("claude")) === "working", "the agent does not work on the message");
  for (const text of ["queued alpha", "queued bravo"]) {
    // The chat pane has one message box: its text goes to the queue by the composer's Queue button.
    await setField(browser, `${pane} [data-chat-input]`, text);
    // A toast of the folder's trust may still lie over the button at the pane's bottom right.
    const uncovered = () =>
      browser.execute((c) => {
        const button = document.querySelector(`${c} [data-action="queue-message"]`);
        const r = button?.getBoundingClientRect();
        return !!r && button.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      }, composer);
    await waitUntil(browser, uncovered, "the Queue button stays covered");
    await withTimeout((await browser.$(`${composer} [data-action="queue-message"]`)).click(), 10000, `queueing "${text}"`);
  }
  await waitUntil(
    browser,
    async () => (await rows("claude", "answer")).includes("You said: queued bravo. This answer streams in from the fake agent."),
    "the queued messages did not reach the agent",
    60000,
  );
  const users = await rows("claude", "user");
  const at = (text) => users.findIndex((r) => r.includes(text));
  assert.ok(at("a long one") < at("queued alpha") && at("queued alpha") < at("queued bravo"), JSON.stringify(users));
  const answers = await rows("claude", "answer");
  assert.ok(answers.indexOf("You said: a long one. This answer streams in from the fake agent.") < answers.indexOf("You said: queued alpha. This answer streams in from the fake agent."), JSON.stringify(answers));
  await waitUntil(browser, () => browser.execute((c) => document.querySelectorAll(`${c} [data-list="queue"] > li`).length === 0, composer), "the queue did not empty");

  // A permission question: the file is written only once the user allows it.
  await sendMessage("claude", "please write a note");
  const question = await browser.$(`${pane} [data-chat-question]`);
  await question.waitForExist({ timeout: 15000 });
  assert.match(await question.getText(), /Allow Write\?/);
  await waitUntil(browser, async () => (await chatState("claude")) === "needsAnswer", "the chat does not wait for the answer");
  assert.equal(existsSync(join(repo, "notes.txt")), false);
  // Found afresh: the question's row may be drawn again while the answer streams around it.
  const allow = await browser.$(`${pane} [data-chat-question] [data-action="chat-allow"]`);
  await allow.waitForClickable({ timeout: 10000 });
  await withTimeout(allow.click(), 10000, "allowing");
  await waitUntil(browser, async () => (await rows("claude", "answer")).includes("I wrote notes.txt for you."), "no answer after allowing");
  assert.equal(readFileSync(join(repo, "notes.txt"), "utf8"), "hello from the fake agent\n");
  assert.equal(await browser.execute((sel) => document.querySelectorAll(`${sel} [data-chat-question]`).length, pane), 0);
  const tool = await browser.execute((sel) => document.querySelector(`${sel} [data-tool="Write"]`)?.dataset.toolState ?? null, pane);
  assert.equal(tool, "done");

  // An image pasted into the message box goes along with the next message.
  await browser.execute(
    (sel, png) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], "dot.png", { type: "image/png" }));
      const input = document.querySelector(`${sel} [data-chat-input]`);
      input.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    },
    pane,
    PNG,
  );
  await (await browser.$(`${pane} [data-attachment="dot.png"]`)).waitForExist({ timeout: 10000 });
  await sendMessage("claude", "what is in this picture");
  await waitUntil(browser, async () => (await rows("claude", "answer")).includes("I see 1 image attached."), "the agent did not get the image");
  assert.equal(await browser.execute((sel) => document.querySelectorAll(`${sel} [data-attachment]`).length, pane), 0);
  const userRows = await rows("claude", "user");
  assert.ok(userRows.some((r) => r.includes("what is in this picture") && r.includes("dot.png")), JSON.stringify(userRows));

  // Closed with the agent kept running, the pane opens again from the Activity dock on the same
  // session, with the conversation replayed.
  const id = Number(await browser.execute((sel) => document.querySelector(sel)?.dataset.sessionId, pane));
  assert.ok(id > 0);
  const close = await browser.$('.tab.type-session[title="Claude Code"] .tab-close');
  await close.waitForClickable({ timeout: 10000 });
  await withTimeout(close.click(), 10000, "closing the pane");
  await answerDialog(browser, "Keep Running");
  await waitGone(browser, pane, "the closed pane stayed on the page");
  const row = await browser.$(`.zv-activity [data-list="agents"] li[data-session="${id}"] .zv-link`);
  await row.waitForExist({ timeout: 15000 });
  await withTimeout(row.click(), 10000, "opening the chat again");
  await (await browser.$(`${pane}[data-session-id="${id}"]`)).waitForExist({ timeout: 15000 });
  await waitUntil(
    browser,
    async () => {
      const answers = await rows("claude", "answer");
      return [answer, "I wrote notes.txt for you.", "I see 1 image attached."].every((a) => answers.includes(a));
    },
    "the reopened chat does not show the conversation",
  );
  assert.equal((await rows("claude", "answer")).filter((a) => a === answer).length, 1, "a replayed answer shows twice");
  await sendMessage("claude", "still here");
  await waitUntil(browser, async () => (await rows("claude", "answer")).includes("You said: still here. This answer streams in from the fake agent."), "the reopened chat does not talk");
  // The streamed text is whole before the agent ends its turn and writes the answer to its transcript;
  // stopping it in between would leave the answer out of the history read below.
  await waitUntil(browser, async () => (await chatState("claude")) === "idle", "the turn did not end");

  // Stopped and closed, then reopened: the conversation comes back from the agent's transcript.
  await withTimeout((await browser.$(`${pane} [data-action="chat-stop"]`)).click(), 10000, "stopping the agent");
  await waitUntil(browser, async () => (await chatState("claude")) === "exited", "the agent did not stop");
  await withTimeout((await (await browser.$('.tab.type-session[title="Claude Code"]')).$(".tab-close")).click(), 10000, "closing the pane");
  await waitGone(browser, pane, "the closed pane stayed on the page");
  focusWindow();
  press("ctrl+shift+t");
  await (await browser.$(pane)).waitForExist({ timeout: 15000 });
  await waitUntil(
    browser,
    async () => {
      const answers = await rows("claude", "answer");
      return answers.includes(answer) && answers.includes("You said: still here. This answer streams in from the fake agent.");
    },
    "the reopened pane does not show the history",
  ).catch(async (error) => {
    // What the pane did show, and the sessions the back end knows, say which half lost the history.
    console.log(`answers shown: ${JSON.stringify(await rows("claude", "answer"))}; state ${await chatState("claude")}`);
    console.log(`sessions: ${JSON.stringify((await pageInvoke(browser, "agent_chat_list", {})).value)}`);
    throw error;
  });
  assert.ok((await rows("claude", "user")).includes("hi agent"));
  // The next message starts the agent again on the same conversation.
  await sendMessage("claude", "back again");
  await waitUntil(browser, async () => (await rows("claude", "answer")).includes("You said: back again. This answer streams in from the fake agent."), "the conversation did not go on");
  const listed = await pageInvoke(browser, "agent_chat_list", {});
  const running = listed.value.filter((s) => s.agentId === "claude" && s.running);
  assert.equal(running.length, 1);
  assert.ok(running[0].args.some((a) => a.startsWith("--resume")), JSON.stringify(running[0].args));
});

test("a Codex chat shows a turn's thinking, command and answer", async () => {
  await launch("codex");
  const pane = chatPane("codex");
  await waitUntil(browser, async () => ["idle", "failed"].includes(await chatState("codex")), "the Codex chat did not open", 30000);
  if ((await chatState("codex")) === "failed") {
    const error = await browser.execute((sel) => document.querySelector(`${sel} [data-chat-error]`)?.textContent ?? "", pane);
    assert.fail(`the Codex chat did not start: ${error}`);
  }
  await sendMessage("codex", "list the files");
  await waitUntil(browser, async () => (await rows("codex", "answer")).includes("Codex heard: list the files"), "no Codex answer");
  const tool = await browser.execute((sel) => {
    const t = document.querySelector(`${sel} [data-tool="Bash"]`);
    return t ? { state: t.dataset.toolState, text: t.textContent } : null;
  }, pane);
  assert.equal(tool?.state, "done");
  assert.match(tool.text, /ls/);
  assert.ok((await rows("codex", "thinking")).length >= 1);
  await waitUntil(browser, async () => (await rows("codex", "result")).some((r) => /^Done in [\d.]+ s · 25 in · 9 out$/.test(r)), "no Codex result line");

  // A second turn continues the same Codex thread.
  await sendMessage("codex", "and again");
  await waitUntil(browser, async () => (await rows("codex", "answer")).includes("Codex heard: and again"), "no second Codex answer");
  assert.deepEqual(await rows("codex", "user"), ["list the files", "and again"]);
});

test("a spoken \u201cnew conversation\u201d starts the active Codex chat over", async () => {
  assert.ok((await rows("codex", "user")).length > 0, "the Codex chat has no conversation to start over");
  assert.deepEqual(await sayFromOutside(program, "New conversation."), { handled: true, said: "New conversation" });
  // The old conversation leaves the view and a note says why.
  await waitUntil(
    browser,
    async () => (await rows("codex", "note")).includes("The conversation was cleared.") && (await rows("codex", "user")).length === 0,
    "the Codex chat was not started over",
  );
  await sendMessage("codex", "fresh start");
  await waitUntil(browser, async () => (await rows("codex", "answer")).includes("Codex heard: fresh start"), "no answer after starting over");
  assert.deepEqual(await rows("codex", "user"), ["fresh start"]);
});
