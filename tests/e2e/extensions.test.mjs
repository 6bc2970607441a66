// The Extensions view in the real window lists the agent engines found on PATH (the fake programs of
// the fixtures), with their versions and sign-in state, and finds a newly installed one on refresh.
import assert from "node:assert/strict";
import { chmodSync, cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, withTimeout } from "./harness.mjs";
import { showSideView, waitForPage } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/agents");
let program;
let browser;
let scratch;
let bin;

// A program on PATH that runs the fake agent as the given engine.
function install(id) {
  const path = join(bin, id);
  writeFileSync(path, `#!/bin/sh\nexec '${fixtures}/fake-agent' ${id} "$@"\n`);
  chmodSync(path, 0o755);
}

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "zolt-ext-"));
  bin = join(scratch, "bin");
  mkdirSync(bin);
  for (const id of ["claude", "codex", "gemini", "cursor-agent", "opencode", "copilot"]) install(id);
  // Signed in to Claude Code and Gemini CLI by their credential files; not to Codex.
  const home = join(scratch, "home");
  cpSync(join(fixtures, "home-signed-in"), home, { recursive: true });
  rmSync(join(home, ".codex"), { recursive: true, force: true });
  process.env.HOME = home;
  process.env.PATH = `${bin}:${process.env.PATH}`;
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const engine = (id) => browser.$(`.zv-view[data-view="extensions"] .zv-engine[data-engine="${id}"]`);
const text = async (id, selector) => (await (await engine(id)).$(selector)).getProperty("textContent");

test("the detected engines show with their versions and sign-in state", async () => {
  await showSideView(browser, "Extensions");
  await (await engine("claude")).waitForExist({ timeout: 30000 });
  const rows = await browser.$$('.zv-view[data-view="extensions"] .zv-engine');
  assert.equal(rows.length, 7);

  const table = [
    ["claude", "Claude Code", "2.1.353 (Claude Code)", "Signed in"],
    ["codex", "Codex CLI", "codex-cli 0.177.3", "Not signed in"],
    ["gemini", "Gemini CLI", "0.72.0", "Signed in"],
    ["cursor-agent", "Cursor Agent", "2025.10.02-a1b2c3d", "Sign-in unknown"],
  ];
  for (const [id, name, version, signIn] of table) {
    assert.equal(await text(id, ".zv-engine-name"), name, id);
    assert.equal(await text(id, ".zv-engine-version"), version, id);
    assert.equal(await text(id, ".zv-engine-auth"), signIn, id);
  }
  // The one engine not on PATH is listed last, as not installed, with how to install it.
  assert.equal(await (await engine("aider")).getAttribute("data-installed"), "0");
  assert.equal(await rows[6].getAttribute("data-engine"), "aider");
  assert.match(await (await engine("aider")).getProperty("textContent"), /Not installed/);
});

test("refresh detects an engine installed since", async () => {
  install("aider");
  const refresh = await browser.$('.zv-view[data-view="extensions"] button[aria-label="Refresh"]');
  await withTimeout(refresh.click(), 10000, "clicking refresh");
  await browser.waitUntil(async () => (await (await engine("aider")).getAttribute("data-installed")) === "1", {
    timeout: 30000,
  });
  assert.equal(await text("aider", ".zv-engine-version"), "aider 0.86.1");
});
