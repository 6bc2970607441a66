// Nothing the program starts outlives it: two agents in terminals, a stream agent, an MCP server whose
// child ignores SIGTERM and whose other child is in a group of its own (coreutils `timeout`), a running
// verification under `timeout`, a language server and the extension host are all gone 3 s after the program is killed with
// SIGKILL, and the same after a normal quit; what a program killed together with its supervisor left
// is swept by the next start. The processes are looked up by the groups the program
// records in its data folder, which come to hold the groups that left the ones it started.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { openFolder, trustFolder, waitUntil } from "./views.mjs";

const fixtures = resolve("../fixtures/agents");
const mcpServer = resolve("../fixtures/mcp/fake-stdio-server.mjs");
const fakeLsp = resolve("../fixtures/lsp/fake-lsp.py");
let scratch;
let repo;

before(() => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-lifetimes-")));
  repo = join(scratch, "project");
  execFileSync("mkdir", [repo]);
  const git = (...args) => execFileSync("git", args, { cwd: repo });
  git("init", "--quiet", "--initial-branch=main");
  git("config", "user.name", "Author");
  git("config", "user.email", "author@example.invalid");
  writeFileSync(join(repo, "README.md"), "# project\n");
  git("add", ".");
  git("commit", "--quiet", "-m", "Base");
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  process.env.HOME = home;
  delete process.env.CLAUDE_CONFIG_DIR;
  process.env.PATH = `${join(fixtures, "chat-bin")}:/usr/local/bin:/usr/bin:/bin`;
  // The language server tests' stand-in, found under clangd's name.
  const lspBin = join(scratch, "lsp-bin");
  mkdirSync(lspBin);
  symlinkSync(fakeLsp, join(lspBin, "clangd"));
  process.env.ZOLT_LSP_PATH = lspBin;
});

after(() => {
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The recorded groups: "GROUP-STARTTIME-KIND" files, KIND "s" for a session.
function recordedGroups(dataDir) {
  const folder = join(dataDir, "process-groups");
  if (!existsSync(folder)) return [];
  return readdirSync(folder).flatMap((name) => {
    const match = /^(\d+)-(\d+)-([gs])$/.exec(name);
    return match ? [{ group: Number(match[1]), session: match[3] === "s" }] : [];
  });
}

// Every running process (zombies aside) in one of the groups or sessions, with its command line.
function membersOf(groups) {
  const inGroup = new Set(groups.map((g) => g.group));
  const inSession = new Set(groups.filter((g) => g.session).map((g) => g.group));
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (fields[0] === "Z" || fields[0] === "X") continue;
      if (!inGroup.has(Number(fields[2])) && !inSession.has(Number(fields[3]))) continue;
      found.push({ pid: Number(entry), command: readFileSync(`/proc/${entry}/cmdline`, "latin1").replaceAll("\0", " ") });
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

function programPid(dataDir) {
  return JSON.parse(readFileSync(join(dataDir, "instance.json"), "utf8")).pid;
}

async function call(browser, command, args) {
  const answer = await pageInvoke(browser, command, args);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// Starts every kind of child and answers the groups they run in, once each kind is seen running.
async function startChildren(browser, dataDir) {
  for (const [n, agent] of [[1, "claude"], [2, "codex"]]) {
    await call(browser, "terminal_spawn", {
      shell: join(fixtures, "pty-bin", agent),
      cwd: repo,
      cols: 80,
      rows: 24,
      onEvent: `__CHANNEL__:90000${n}`,
    });
  }
  await call(browser, "agent_chat_start", { agentId: "claude", cwd: repo, resume: false, onEvent: "__CHANNEL__:900003" });
  const server = await call(browser, "mcp_server_save", {
    input: {
      name: "deaf child",
      transport: "stdio",
      command: "/bin/sh",
      // `timeout` puts its sleep in a group of its own: it must end with the program all the same.
      args: ["-c", `trap '' TERM; sleep 1001 & timeout 500 sleep 1004 & exec node ${mcpServer}`],
      enabled: true,
    },
  });
  // Saving it enabled may start it already; the wait below sees it run either way.
  await pageInvoke(browser, "mcp_server_start", { id: server.id });
  const worktree = await call(browser, "worktree_create", { missionId: null, owner: "Ada", objective: "Check", allowUncommitted: false });
  // The verification runs until the end: its answer is never waited for.
  await browser.execute((id) => {
    const bridge = window.__ZOLT_INTERNALS__;
    fetch(bridge.ipc + "worktree_verify", {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-zolt-invoke-key": bridge.invokeKey },
      body: JSON.stringify({ target: "worktree", id, command: "timeout 1000 sleep 1002", timeoutSecs: 3600 }),
    }).catch(() => {});
  }, worktree.id);

  await call(browser, "lsp_start", { serverId: "cpp", root: repo, onEvent: "__CHANNEL__:900004" });
  await call(browser, "exthost_start", { nodePath: null, onEvent: "__CHANNEL__:900005" });

  let members = [];
  await waitUntil(
    browser,
    () => {
      members = membersOf(recordedGroups(dataDir));
      const has = (text) => members.some((m) => m.command.includes(text));
      return has("pty-agent") && has("chat-claude") && has("sleep 1001") && has("sleep 1002") && has("sleep 1004") &&
        has("lsp-bin/clangd") && has("host.cjs");
    },
    () => `not every child is running in a recorded group: ${JSON.stringify(members)}`,
    30000,
  );
  return recordedGroups(dataDir);
}

async function expectNoneLeft(groups) {
  const deadline = Date.now() + 3000;
  let left = membersOf(groups);
  while (left.length && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
    left = membersOf(groups);
  }
  assert.deepEqual(left, [], "still running 3 s after the program ended");
}

function processEnded(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    return /^[ZX]$/.test(stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3));
  } catch {
    return true;
  }
}

for (const ending of ["SIGKILL", "SIGTERM"]) {
  test(`nothing the program started runs 3 s after it ends by ${ending}`, async () => {
    const program = await startProgram();
    try {
      const { browser, dataDir } = program;
      await waitForPage(browser);
      await openFolder(browser, repo);
      await trustFolder(browser);
      const groups = await startChildren(browser, dataDir);
      const pid = programPid(dataDir);
      process.kill(pid, ending);
      // A quit first runs its exit steps; the 3 s count from the program's end.
      const quitDeadline = Date.now() + 30000;
      while (!processEnded(pid) && Date.now() < quitDeadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(processEnded(pid), true, "the program did not end");
      await expectNoneLeft(groups);
    } finally {
      await withTimeout(program.stop(), 30000, "stopping the driver").catch(() => {});
    }
  });
}

// The supervisor of a running program (its child named "zolt-guard"), or 0.
function guardOf(pid) {
  for (const entry of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (name === "zolt-guard" && parent === pid) return Number(entry);
    } catch {
      // Gone meanwhile.
    }
  }
  return 0;
}

async function waitEnded(pid, what) {
  const deadline = Date.now() + 10000;
  while (!processEnded(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.equal(processEnded(pid), true, `${what} did not end`);
}

test("what a program killed together with its supervisor left ends when the program starts again", async () => {
  const dataDir = realpathSync(mkdtempSync(join(tmpdir(), "zolt-e2e-")));
  let groups = [];
  try {
    const first = await startProgram({ dataDir });
    try {
      await waitForPage(first.browser);
      await openFolder(first.browser, repo);
      await trustFolder(first.browser);
      groups = await startChildren(first.browser, dataDir);
      const pid = programPid(dataDir);
      const guard = guardOf(pid);
      assert.ok(guard > 1, "the program has no supervisor");
      process.kill(guard, "SIGKILL");
      await waitEnded(guard, "the supervisor");
      process.kill(pid, "SIGKILL");
      await waitEnded(pid, "the program");
      assert.notDeepEqual(membersOf(groups), [], "nothing was left for the next start to sweep");
    } finally {
      await withTimeout(first.stop(), 30000, "stopping the driver").catch(() => {});
    }
    const second = await startProgram({ dataDir });
    try {
      await waitForPage(second.browser);
      await expectNoneLeft(groups);
    } finally {
      await withTimeout(second.stop(), 30000, "stopping the driver").catch(() => {});
    }
  } finally {
    for (const { pid } of membersOf(groups)) process.kill(pid, "SIGKILL");
    rmSync(dataDir, { recursive: true, force: true });
  }
});
