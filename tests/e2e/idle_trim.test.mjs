// Once the workbench is settled the program gives back the pages of code it mapped at start and idle
// does not run; whatever the user asks for next runs that code again, mapped again as it is touched.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage } from "./harness.mjs";
import { openTerminals, typeInto } from "./terminals.mjs";

let program;
let browser;
let pid;

// The program's own process: the one of this run whose executable is the program (not its web processes).
function programPid() {
  const mark = `ZOLT_DATA_DIR=${program.dataDir}`;
  for (const entry of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== program.binary) continue;
      if (!readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(mark)) continue;
      // The guard is a fork of the program with a name of its own.
      if (readFileSync(`/proc/${entry}/comm`, "latin1").trim() === "zolt-guard") continue;
      return Number(entry);
    } catch {
      // Gone, or not ours to read.
    }
  }
  return null;
}

// KiB of the program's own executable that the process has mapped now.
function programMappedKib() {
  let total = 0;
  let inside = false;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "latin1").split("\n")) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) inside = header[1] === program.binary;
    else if (inside && line.startsWith("Rss:")) total += Number(line.split(/\s+/)[1]);
  }
  return total;
}

const wait = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  pid = programPid();
});

after(async () => {
  await program?.stop();
});

test("code mapped at start is given back at rest and comes back when a terminal is asked for", async () => {
  assert.ok(pid, "the program's process was not found");
  const started = programMappedKib();
  // The pages go a few seconds after the ready mark.
  let rested = started;
  for (let i = 0; i < 200 && rested > started / 2; i++) {
    await wait(100);
    rested = programMappedKib();
  }
  assert.ok(rested <= started / 2, `the program kept ${rested} of ${started} KiB of its code mapped at rest`);
  // Work the start never did: a terminal, its shell, its output on the back end's screen.
  await openTerminals(browser, 1);
  const [id] = (await pageInvoke(browser, "terminal_list", {})).value.map((t) => t.id);
  await typeInto(browser, id, "echo back-$((6*7))\r");
  await browser.waitUntil(
    async () => (await pageInvoke(browser, "terminal_screen", { id })).value?.some((l) => l.includes("back-42")),
    { timeout: 20000, timeoutMsg: "the terminal never showed its output" },
  );
  assert.ok(programMappedKib() > rested, "the terminal's code ran without being mapped again");
  // And every command the page calls still answers.
  const settings = await pageInvoke(browser, "settings_get_user", {});
  assert.ok(settings.ok, `settings_get_user failed: ${JSON.stringify(settings)}`);
});
