// Starts WebKitWebDriver and a session on the real program (which must run under an X server).
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { remote } from "webdriverio";

export function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
    }),
  ]);
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

async function waitForDriver(port) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

// The processes whose environment holds `mark` ("NAME=value"), this one left out.
function processesMarked(mark) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(mark)) found.push(Number(entry));
    } catch {
      // Gone already, or not ours to read.
    }
  }
  return found;
}

// Gives the processes marked so a moment to end on their own, then ends them.
export async function endProcessesMarked(mark) {
  for (let i = 0; i < 30 && processesMarked(mark).length; i++) await new Promise((r) => setTimeout(r, 100));
  for (const pid of processesMarked(mark)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Ended meanwhile.
    }
  }
}

// The processes started for one program run (the program and its web processes) are found by the
// data folder in their environment, which no other run shares. A program that outlives its WebDriver
// session would keep this test file's output open, and the test runner waits for that.
function endProgramOf(dataDir) {
  return endProcessesMarked(`ZOLT_DATA_DIR=${dataDir}`);
}

// WebKitWebDriver picks the port of the program's inspector server by binding and closing it, then
// starts the program, which binds it again: on a machine busy with other test files' loopback
// connections another socket can take the port in between. The program then says so on its error
// output and the session would wait for it in vain; such a start is tried again at once. The port the
// driver itself listens on is picked the same way, and can be taken the same way: the driver then ends
// at once, saying so.
const portTaken = [
  [/Failed to start remote inspector server/, "the program's inspector port was taken"],
  [/Unable to listen for HTTP server/, "the WebDriver port was taken"],
];
const startAttempts = 3;

class PortTaken extends Error {}

function startDriver(dataDir) {
  return new Promise((resolveStart, reject) => {
    freePort().then((port) => {
      const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
        // A plain shell: the machine's own start-up files may take seconds to draw a prompt.
        env: { ...process.env, ZOLT_DATA_DIR: dataDir, ZOLT_KEEP_PATH: "1", SHELL: "/bin/sh" },
        stdio: ["ignore", "ignore", "pipe"],
      });
      let heard = "";
      let onTaken = () => {};
      const taken = new Promise((_, rejectTaken) => {
        onTaken = (what) => rejectTaken(new PortTaken(what));
      });
      taken.catch(() => {});
      // The driver's and the program's error output still reaches the test's own; it is read to the
      // end, so a chatty program never blocks on a full pipe.
      driver.stderr.on("data", (chunk) => {
        process.stderr.write(chunk);
        heard = (heard + chunk.toString("latin1")).slice(-4096);
        for (const [pattern, what] of portTaken) if (pattern.test(heard)) onTaken(what);
      });
      resolveStart({ driver, port, taken });
    }, reject);
  });
}

async function startOnce(binary, dataDir, args) {
  const { driver, port, taken } = await startDriver(dataDir);
  try {
    await withTimeout(Promise.race([waitForDriver(port), taken]), 20000, "starting WebKitWebDriver");
    // A machine busy with other test files can take a while to start the program and its web process.
    const browser = await withTimeout(
      Promise.race([
        remote({
          hostname: "127.0.0.1",
          port,
          logLevel: "error",
          connectionRetryCount: 0,
          capabilities: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
        }),
        taken,
      ]),
      90000,
      "creating the WebDriver session",
    );
    return { browser, driver };
  } catch (error) {
    // Nothing of a start that failed may stay behind: a driver or program left running keeps this test
    // file's output open, and the runner would wait for it until the file's own time limit.
    driver.kill("SIGKILL");
    await endProgramOf(dataDir);
    throw error;
  }
}

// `dataDir` starts the program on an existing data folder (a restart), which `stop` then leaves in place;
// `args` follow the program's own (a folder to open at start).
export async function startProgram({ dataDir: given, args = [] } = {}) {
  const binary = resolve(process.env.ZOLT_PROGRAM ?? "../../build/ci/src/zoltmirva");
  let dataDir = given ?? mkdtempSync(join(tmpdir(), "zolt-e2e-"));
  let started;
  for (let attempt = 1; !started; attempt++) {
    try {
      started = await startOnce(binary, dataDir, args);
    } catch (error) {
      if (!given) rmSync(dataDir, { recursive: true, force: true });
      if (!(error instanceof PortTaken) || attempt >= startAttempts) throw error;
      process.stderr.write(`${error.message}; starting again\n`);
      if (!given) dataDir = mkdtempSync(join(tmpdir(), "zolt-e2e-"));
    }
  }
  const { browser, driver } = started;
  const stop = async () => {
    await withTimeout(browser.deleteSession(), 10000, "ending the session").catch(() => {});
    driver.kill("SIGTERM");
    await endProgramOf(dataDir);
    if (!given) rmSync(dataDir, { recursive: true, force: true });
  };
  return { browser, stop, binary, dataDir };
}

// Calls a command the way the page does, from inside the page; answers {ok, value} or {failed}.
// `timeout` (ms) is for commands that do real work, such as an install.
export async function pageInvoke(browser, command, args, { key, timeout = 10000 } = {}) {
  // The session's own limit for a script (30 s unless raised) must not end the call first.
  if (timeout > 30000) await browser.setTimeout({ script: timeout + 5000 });
  return withTimeout(
    browser.executeAsync(
      (command, args, key, done) => {
        const bridge = window.__ZOLT_INTERNALS__;
        fetch(bridge.ipc + encodeURIComponent(command), {
          method: "POST",
          headers: { "Content-Type": "application/json", "x-zolt-invoke-key": key ?? bridge.invokeKey },
          body: JSON.stringify(args),
        })
          .then(async (r) => done({ ok: r.ok, value: JSON.parse((await r.text()) || "null") }))
          .catch((e) => done({ failed: String(e) }));
      },
      command,
      args,
      key ?? null,
    ),
    timeout,
    `calling ${command}`,
  );
}

// Waits until the page has started and marked itself ready. A machine busy with builds and other test
// files (a two-core CI runner) can take well over the usual second or two to start the web process.
export async function waitForPage(browser) {
  await withTimeout(
    browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.zoltReady === "1"), {
      timeout: 45000,
      interval: 100,
    }),
    50000,
    "waiting for the page to be ready",
  );
}

// Benches: ZOLT_BENCH_SETTINGS='{"editor.minimap": false}' measures with these user settings changed.
export async function applyBenchSettings(browser) {
  for (const [key, value] of Object.entries(JSON.parse(process.env.ZOLT_BENCH_SETTINGS || "{}"))) {
    const set = await pageInvoke(browser, "settings_set_user", { key, value });
    if (!set.ok) throw new Error(`could not set ${key}: ${JSON.stringify(set.value)}`);
  }
}
