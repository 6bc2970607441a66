// The program's life cycle in the real window: background mode and the way back through a second
// start, a kill -9 followed by a start that repairs, a start beside a live instance, and a clean exit.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";

const binary = resolve(process.env.ZOLT_PROGRAM ?? "../../build/ci/src/zoltmirva");

function sql(dataDir, statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", join(dataDir, "zolt.db"), statement], {
    encoding: "utf8",
  }).trim();
}

async function waitFor(predicate, ms, what) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await predicate()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} did not happen within ${ms} ms`);
}

// The real program on its own (no WebDriver); answers the child and a promise of its exit.
function launch(dataDir, { env = {} } = {}) {
  const child = spawn(binary, [], {
    env: { ...process.env, ZOLT_DATA_DIR: dataDir, ZOLT_KEEP_PATH: "1", ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal, stderr: () => stderr })));
  return { child, exited };
}

describe("in the window", () => {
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

  test("background mode hides the window and a second start brings it back", async () => {
    assert.deepEqual(await pageInvoke(browser, "app_in_background", {}), { ok: true, value: false });
    assert.deepEqual(await pageInvoke(browser, "app_to_background", {}), { ok: true, value: null });
    assert.deepEqual(await pageInvoke(browser, "app_in_background", {}), { ok: true, value: true });
    await browser.waitUntil(() => browser.execute(() => document.visibilityState === "hidden"), { timeout: 10000 });

    const second = spawn(program.binary, [], {
      env: { ...process.env, ZOLT_DATA_DIR: program.dataDir, ZOLT_KEEP_PATH: "1" },
      stdio: "ignore",
    });
    const code = await withTimeout(new Promise((r) => second.on("exit", r)), 20000, "the second start");
    assert.equal(code, 0);
    await browser.waitUntil(() => browser.execute(() => document.visibilityState === "visible"), { timeout: 10000 });
    assert.deepEqual(await pageInvoke(browser, "app_in_background", {}), { ok: true, value: false });
  });
});

test("a start beside a live instance changes nothing, and a start after kill -9 repairs", async () => {
  const dataDir = mkdtempSync(join(tmpdir(), "zolt-e2e-life-"));
  const running = [];
  try {
    const first = launch(dataDir);
    running.push(first.child);
    await waitFor(() => existsSync(join(dataDir, "instance.json")), 20000, "the first start's instance.json");
    sql(
      dataDir,
      "INSERT INTO agent_profiles (id, name, engine, created_ms, updated_ms) VALUES (1, 'p', 'claude', 1, 1);" +
        "INSERT INTO agent_runs (profile_id, engine, cwd, started_ms) VALUES (1, 'claude', '/w', 5);" +
        "INSERT INTO composer_messages (target, text, position, state, created_ms, updated_ms) " +
        "VALUES ('pane-1', 'hello', 0, 'delivering', 1, 1);",
    );

    // Without instance.json there is nobody to hand over to, and the lock is taken: it says so and quits.
    renameSync(join(dataDir, "instance.json"), join(dataDir, "instance.json.aside"));
    const beside = launch(dataDir, { env: { PATH: "/nonexistent" } });
    const outcome = await withTimeout(beside.exited, 30000, "the start beside a live instance");
    assert.equal(outcome.code, 1);
    assert.match(outcome.stderr(), /ZOLTMIRVA is already running with the data directory/);
    assert.equal(sql(dataDir, "SELECT coalesce(end_reason, 'open') FROM agent_runs"), "open");
    assert.equal(sql(dataDir, "SELECT state FROM composer_messages"), "delivering");

    first.child.kill("SIGKILL");
    await first.exited;
    const next = launch(dataDir);
    running.push(next.child);
    await waitFor(() => existsSync(join(dataDir, "instance.json")), 20000, "the next start's instance.json");
    assert.equal(sql(dataDir, "SELECT end_reason FROM agent_runs WHERE ended_ms IS NOT NULL"), "app closed");
    assert.equal(sql(dataDir, "SELECT state FROM composer_messages"), "failed");

    // A request to end runs the exit steps: instance.json goes and the lock is let go.
    next.child.kill("SIGTERM");
    const ended = await withTimeout(next.exited, 20000, "the exit");
    assert.equal(ended.code, 0, ended.stderr());
    assert.equal(existsSync(join(dataDir, "instance.json")), false);
  } finally {
    for (const child of running) child.kill("SIGKILL");
    rmSync(dataDir, { recursive: true, force: true });
  }
});
