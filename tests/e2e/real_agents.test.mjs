// The real Claude Code and Codex CLI (the pinned installs of scripts/setup) in the real window, against
// the fake model service on 127.0.0.1 and a scratch home seeded as a user past each program's first
// start: each starts in every mode the launcher offers and reaches its input line; each chats for two
// turns; a Codex chat's effort, model and mode, changed between its turns, reach the next turn's request.
// Skips, saying why, when the pinned programs are not installed.
// e2e-file-timeout-ms: 300000
// e2e-cost-s: 42
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { endProcessesMarked, pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { closeAllTerminals } from "./terminals.mjs";
import { openFolder, setField, startWithAgentsInTerminals, trustFolder, waitForPage, waitUntil } from "./views.mjs";

const root = resolve(import.meta.dirname, "../..");
const versions = readFileSync(join(root, "scripts/agent-versions.txt"));
const key = createHash("sha256").update(versions).digest("hex").slice(0, 16);
const installDir = process.env.ZOLT_REAL_AGENTS_DIR || join(process.env.XDG_CACHE_HOME || join(homedir(), ".cache"), "zoltmirva-agents", key);
const bin = join(installDir, "node_modules/.bin");
const missing = ["claude", "codex"].find((name) => !existsSync(join(bin, name)));
const skip = missing ? `the pinned agent programs are not installed (no ${join(bin, missing)}): run scripts/setup, which installs scripts/agent-versions.txt` : false;

// The real programs start Node and may answer slowly on a busy machine.
const SLOW = 120000;
const ENGINES = ["claude", "codex"];

let fakeApi;
let origin;
let scratch;
let project;

// The fake model service, on a port of its own; answers once it said the port.
async function startFakeApi() {
  const child = spawn("python3", [join(root, "tests/fixtures/model_api/fake-model-api")], { stdio: ["ignore", "pipe", "inherit"], detached: true });
  const line = await withTimeout(
    new Promise((done, fail) => {
      createInterface({ input: child.stdout }).once("line", done);
      child.once("exit", (code) => fail(new Error(`the fake model service ended with ${code}`)));
    }),
    30000,
    "starting the fake model service",
  );
  return { child, port: Number(line) };
}

async function modelRequests() {
  const response = await fetch(`${origin}/_control/requests`);
  return response.json();
}

// A scratch home beside the installed programs (Codex sets up its sandbox only outside the system's
// temporary folder, where a clone and its build folder may lie), seeded by the script the C++ tier
// uses; the programs get its environment and nothing else that could reach a real service.
function seedHome() {
  const base = join(dirname(installDir), "homes");
  mkdirSync(base, { recursive: true });
  scratch = realpathSync(mkdtempSync(join(base, "e2e-")));
  project = join(scratch, "project");
  mkdirSync(project);
  execFileSync("git", ["init", "--quiet", "--initial-branch=main"], { cwd: project });
  writeFileSync(join(project, "README.md"), "# project\n");
  const home = join(scratch, "home");
  const env = JSON.parse(
    execFileSync("python3", [join(root, "tests/fixtures/model_api/seed-agent-home"), "--home", home, "--workspace", project, "--origin", origin], { encoding: "utf8" }),
  );
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE|CODEX|CLAUDE)_/.test(name) || name.endsWith("_API_KEY") || /_proxy$/i.test(name)) delete process.env[name];
  }
  // A user at a desktop, not a CI job: the agent programs change how they behave when they see one.
  for (const name of ["CI", "CONTINUOUS_INTEGRATION", "BUILD_NUMBER", "RUN_ID", "GITHUB_ACTIONS", "GITLAB_CI"]) delete process.env[name];
  Object.assign(process.env, env);
  process.env.HOME = home;
  for (const [name, folder] of [["XDG_CONFIG_HOME", ".config"], ["XDG_DATA_HOME", ".local/share"], ["XDG_STATE_HOME", ".local/state"], ["XDG_CACHE_HOME", ".cache"]]) {
    mkdirSync(join(home, folder), { recursive: true });
    process.env[name] = join(home, folder);
  }
  const node = ["/usr/local/bin", "/usr/bin"].find((dir) => existsSync(join(dir, "node")));
  process.env.PATH = `${bin}:${node}:/usr/bin:/bin`;
}

describe("the real Claude Code and Codex CLI in the window", { skip }, () => {
  before(async () => {
    fakeApi = await startFakeApi();
    origin = `http://127.0.0.1:${fakeApi.port}`;
    seedHome();
  });

  after(async () => {
    if (fakeApi) {
      try {
        process.kill(-fakeApi.child.pid, "SIGTERM");
      } catch {
        // Ended already.
      }
    }
    if (!scratch) return;
    // A process started with the scratch home (an agent's helper, the fake service; seen on two busy
    // processors) may still be writing its caches as it ends: each is ended first, and the removal
    // tries again for some seconds before it gives up.
    await endProcessesMarked(`HOME=${join(scratch, "home")}`);
    rmSync(scratch, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
  });

  // Opens the launcher with its first slot on `engine`; answers the modes it offers (not those shown
  // unavailable), the engine default first.
  async function openLauncherOn(browser, engine) {
    await withTimeout((await browser.$('.status-bar [data-action="open-launcher"]')).click(), 10000, "opening the launcher");
    const launcher = await browser.$("[data-launcher]");
    await launcher.waitForDisplayed({ timeout: 10000 });
    // The engine menu lists an engine once detection found it.
    await waitUntil(
      browser,
      () => browser.execute((e) => !!document.querySelector(`[data-launcher] [data-slot="0"] select[data-field="engine"] option[value="${e}"]`), engine),
      `the launcher does not list ${engine}`,
      SLOW,
    );
    await setField(browser, '[data-launcher] [data-slot="0"] select[data-field="engine"]', engine);
    return browser.execute(() => {
      const select = document.querySelector('[data-launcher] select[data-field="mode"]');
      return [...select.options].filter((o) => !o.disabled).map((o) => o.value);
    });
  }

  async function launch(browser, mode) {
    if (mode) await setField(browser, '[data-launcher] select[data-field="mode"]', mode);
    await withTimeout((await browser.$('[data-launcher] [data-action="launch"]')).click(), 10000, "launching");
    await (await browser.$("[data-launcher]")).waitForExist({ reverse: true, timeout: 10000 });
  }

  test("each starts in a terminal in every mode the launcher offers and reaches its input line", async () => {
    const program = await startWithAgentsInTerminals();
    try {
      const { browser } = program;
      await waitForPage(browser);
      await openFolder(browser, project);
      await trustFolder(browser);
      const terminalIds = () =>
        browser.execute(() => [...document.querySelectorAll('.zv-session[data-kind="agent"] .zv-terminal[data-session-id]')].map((t) => Number(t.dataset.sessionId)));
      const screen = async (id) => {
        const answer = await pageInvoke(browser, "terminal_screen", { id });
        return answer.ok ? answer.value.join("\n") : "";
      };
      const refused = /Adding a new directory|Do you trust|hasn't worked here before|invalid value|unexpected argument/;
      const launched = [];
      // One at a time, each in a pane of its own size: a program's input line sits at its screen's foot.
      for (const engine of ENGINES) {
        let modes = null;
        for (let i = 0; i === 0 || i < modes.length; i++) {
          const offered = await openLauncherOn(browser, engine);
          // The modes it offers, less the engine default (no mode at all).
          modes ??= offered.filter((m) => m !== "");
          assert.ok(modes.length >= 2, `the launcher offers ${engine} only ${JSON.stringify(offered)}`);
          const mode = modes[i];
          await launch(browser, mode);
          let id;
          await waitUntil(
            browser,
            async () => {
              id = (await terminalIds())[0];
              return id !== undefined;
            },
            `no terminal for ${engine} in mode ${mode}`,
          );
          // The footer of the input line shows only once the program takes a message, never on a
          // dialog in front of it.
          let last = "";
          await waitUntil(
            browser,
            async () => {
              last = await screen(id);
              return /for shortcuts|for agents/.test(last) || refused.test(last);
            },
            async () => `${engine} in mode ${mode} shows no input line:\n${await screen(id)}`,
            SLOW,
          );
          assert.doesNotMatch(last, refused, `${engine} in mode ${mode}:\n${last}`);
          const listed = (await pageInvoke(browser, "terminal_list", {})).value.find((t) => t.id === id);
          assert.equal(listed?.running, true, `${engine} in mode ${mode} ended:\n${last}`);
          // The pinned program, not another one on the machine, with the mode's arguments.
          assert.ok(realpathSync(listed.program).startsWith(realpathSync(installDir)), listed.program);
          launched.push(`${engine} ${listed.args.join(" ")}`);
          await closeAllTerminals(browser);
        }
      }
      console.log(`launched:\n${launched.join("\n")}`);
    } finally {
      await program.stop();
    }
  });

  test("each chats for two turns, and a Codex chat's effort, model and mode changed between turns reach the next turn", async () => {
    const program = await startProgram();
    try {
      const { browser } = program;
      await waitForPage(browser);
      await openFolder(browser, project);
      await trustFolder(browser);
      const pane = (engine) => `.zv-chat[data-agent="${engine}"]`;
      const answers = (engine) =>
        browser.execute((sel) => [...document.querySelectorAll(`${sel} [data-chat-row="answer"]`)].map((r) => r.textContent.trim()), pane(engine));
      const chatState = (engine) => browser.execute((sel) => document.querySelector(sel)?.dataset.chatState ?? null, pane(engine));
      const send = async (engine, text) => {
        await waitUntil(browser, async () => (await chatState(engine)) === "idle", `the ${engine} chat is not ready for "${text}"`, SLOW);
        await setField(browser, `${pane(engine)} [data-chat-input]`, text);
        await withTimeout((await browser.$(`${pane(engine)} [data-action="chat-send"]`)).click(), 10000, "sending");
        await waitUntil(
          browser,
          async () => (await answers(engine)).some((a) => a.includes(`fake reply: ${text}`)),
          async () => `${engine} did not answer "${text}": ${JSON.stringify(await answers(engine))}`,
          SLOW,
        );
      };

      for (const engine of ENGINES) {
        await openLauncherOn(browser, engine);
        await launch(browser, "");
        await (await browser.$(pane(engine))).waitForExist({ timeout: 15000 });
      }
      await send("claude", "claude turn one");
      await send("codex", "codex turn one");
      await send("claude", "claude turn two");

      // Codex: a new effort, model and mode between the turns; the pickers and the header show what
      // the next turn runs with, as the session keeps it.
      const codex = pane("codex");
      await setField(browser, `${codex} [data-chat-effort]`, "high");
      await setField(browser, `${codex} [data-chat-mode]`, "plan");
      await setField(browser, `${codex} [data-chat-model]`, "fake-model-2");
      await (await browser.$(`${codex} [data-chat-model]`)).click();
      await browser.keys("Enter");
      await waitUntil(
        browser,
        // The chat's header line is its tab row, outside the pane's own element.
        () => browser.execute((sel) => document.querySelector(`[data-pane-header="${document.querySelector(sel)?.closest("[data-pane-id]")?.dataset.paneId}"] [data-chat-turn]`)?.textContent ?? "", codex).then((t) => t === "Next turn: fake-model-2, high effort, Plan"),
        async () => `the next turn's settings are not shown: ${await browser.execute((sel) => document.querySelector(`[data-pane-header="${document.querySelector(sel)?.closest("[data-pane-id]")?.dataset.paneId}"] .zv-session-header`)?.textContent, codex)}`,
      );
      const pickers = await browser.execute(
        (sel) => ["effort", "model", "mode"].map((name) => document.querySelector(`${sel} [data-chat-${name}]`).value),
        codex,
      );
      assert.deepEqual(pickers, ["high", "fake-model-2", "plan"]);
      await send("codex", "codex turn two");

      const requests = await modelRequests();
      const asked = (words) => requests.filter((r) => (r.text ?? "").includes(words));
      assert.equal(asked("claude turn two").length >= 1, true, JSON.stringify(requests));
      const [first] = asked("codex turn one");
      const [second] = asked("codex turn two");
      assert.ok(first && second, JSON.stringify(requests));
      assert.notEqual(first.model, "fake-model-2");
      assert.notEqual(first.effort, "high");
      assert.deepEqual([second.model, second.effort], ["fake-model-2", "high"]);
      // Plan mode puts its preamble in front of the message.
      assert.ok(second.text.includes("[Plan mode]"), second.text);
      // The second turn goes on with the first one's conversation.
      assert.ok((second.history ?? []).some((h) => h.includes("codex turn one")), JSON.stringify(second));
    } finally {
      await program.stop();
    }
  });
});
