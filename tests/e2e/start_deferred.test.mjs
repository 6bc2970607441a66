// The work the first screen does not show waits until the workbench is interactive: a folder given at
// start still gets its git status once the workbench is up, in the real window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startProgram, waitForPage } from "./harness.mjs";

let program;
let browser;
let project;

before(async () => {
  project = realpathSync(mkdtempSync(join(tmpdir(), "zolt-start-deferred-")));
  const git = (...args) => execFileSync("git", ["-C", project, "-c", "user.name=t", "-c", "user.email=t@t", ...args], { stdio: "ignore" });
  git("init", "-q", "-b", "trunk");
  writeFileSync(join(project, "notes.txt"), "one\n");
  git("add", "notes.txt");
  git("commit", "-q", "-m", "first");
  writeFileSync(join(project, "notes.txt"), "one\ntwo\n");
  program = await startProgram({ args: [project] });
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  if (project) rmSync(project, { recursive: true, force: true });
});

test("a folder opened at start gets its git status after the workbench is interactive", async () => {
  const rows = await browser.execute(() => [...document.querySelectorAll(".tree-row, [role=treeitem]")].map((r) => r.textContent));
  assert.ok(rows.some((t) => t?.includes("notes.txt")), `the Explorer shows the folder's file (rows: ${JSON.stringify(rows)})`);
  // The status asked after the mark reaches the status bar: the branch, marked as changed.
  await browser.waitUntil(
    () => browser.execute(() => [...document.querySelectorAll(".status-bar .status-item")].some((b) => b.textContent === "trunk*")),
    { timeout: 20000, timeoutMsg: "the folder's git status never reached the status bar" },
  );
});
