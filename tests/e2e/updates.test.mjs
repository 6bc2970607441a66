// A real update in the real window: the Manage menu finds a newer release on a loopback server, the
// package (signed with a throw-away minisign key) downloads, and "Restart to update" installs it over
// the program file and starts it in the same process.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";

const NEW_VERSION = "99.0.0";
let folder;
let server;
let program;
let browser;
let packageBytes;

function platformKey() {
  return `linux-${execFileSync("uname", ["-m"], { encoding: "utf8" }).trim()}`;
}

async function waitFor(predicate, ms, what) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await predicate()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what} did not happen within ${ms} ms`);
}

async function menuItem(label) {
  const item = await browser.$(`//*[@role="menuitem"][.//span[@class="menu-label"][normalize-space(.)="${label}"]]`);
  await item.waitForDisplayed({ timeout: 10000, timeoutMsg: `no menu item ${label}` });
  return item;
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "zolt-update-"));
  // The program runs from a copy, which the update replaces.
  const original = resolve(process.env.ZOLT_PROGRAM ?? "../../build/ci/src/zoltmirva");
  const installed = join(folder, "zoltmirva");
  copyFileSync(original, installed);
  chmodSync(installed, 0o755);
  // The new release: the same program with bytes added at its end, so the install can be told apart.
  const packagePath = join(folder, "package");
  copyFileSync(original, packagePath);
  appendFileSync(packagePath, "\0zolt-update-test");
  packageBytes = readFileSync(packagePath);
  execFileSync("minisign", ["-G", "-W", "-p", join(folder, "key.pub"), "-s", join(folder, "key.sec")], { stdio: "ignore" });
  execFileSync("minisign", ["-S", "-s", join(folder, "key.sec"), "-m", packagePath, "-x", join(folder, "package.minisig"), "-t", `version:${NEW_VERSION}`], { stdio: "ignore" });
  const signature = readFileSync(join(folder, "package.minisig")).toString("base64");
  server = createServer((request, response) => {
    if (request.url === "/latest.json") {
      const url = `http://127.0.0.1:${server.address().port}/package`;
      response.end(JSON.stringify({ version: NEW_VERSION, notes: "Test release", platforms: { [platformKey()]: { url, signature } } }));
    } else if (request.url === "/package") {
      response.end(packageBytes);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  process.env.ZOLT_PROGRAM = installed;
  program = await startProgram();
  process.env.ZOLT_PROGRAM = original;
  browser = program.browser;
  await waitForPage(browser);
  const key = readFileSync(join(folder, "key.pub")).toString("base64");
  for (const [name, value] of [
    ["update.endpoint", `http://127.0.0.1:${server.address().port}/latest.json`],
    ["update.publicKey", key],
  ]) {
    const answer = await pageInvoke(browser, "settings_set_user", { key: name, value });
    assert.ok(answer.ok, JSON.stringify(answer));
  }
});

after(async () => {
  await program?.stop();
  server?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("a release found from the Manage menu installs and the program restarts in it", async () => {
  await (await browser.$('button[aria-label="Manage"]')).click();
  await (await menuItem("Check for Updates…")).click();
  const item = await browser.$('.status-bar [data-action="update"]');
  await browser.waitUntil(async () => (await item.isExisting()) && (await item.getText()) === `Restart to update to ${NEW_VERSION}`, {
    timeout: 60000,
    timeoutMsg: "the status bar never offered the restart",
  });
  await browser.waitUntil(
    () => browser.execute(() => document.body.innerText.includes("ZOLTMIRVA 99.0.0 is ready. Restart to Update installs it (status bar or palette).")),
    { timeout: 10000, timeoutMsg: "no announcement of the ready release" },
  );
  await browser.keys("Escape");
  await (await browser.$('button[aria-label="Manage"]')).click();
  await menuItem(`Restart to Update (${NEW_VERSION})`);
  await browser.keys("Escape");

  const instanceFile = join(program.dataDir, "instance.json");
  const before = JSON.parse(readFileSync(instanceFile, "utf8"));
  const installed = join(folder, "zoltmirva");
  // The session ends with the old program; the click only has to reach the page.
  await withTimeout(item.click().catch(() => {}), 10000, "clicking the restart").catch(() => {});

  await waitFor(() => statSync(installed).size === packageBytes.length, 30000, "the program file being replaced");
  assert.ok(readFileSync(installed).equals(packageBytes));
  assert.equal(statSync(installed).mode & 0o777, 0o755);
  // The new program runs in the same process and announces itself again once started.
  await waitFor(() => {
    if (!existsSync(instanceFile)) return false;
    try {
      const now = JSON.parse(readFileSync(instanceFile, "utf8"));
      return now.pid === before.pid && now.token !== before.token;
    } catch {
      return false;
    }
  }, 60000, "the restarted program writing its instance file");
  const exe = readFileSync(`/proc/${before.pid}/cmdline`, "utf8").split("\0")[0];
  assert.equal(exe, installed);
  const rows = execFileSync("sqlite3", ["-cmd", ".timeout 5000", join(program.dataDir, "zolt.db"), "SELECT actor || '|' || action FROM audit_log WHERE action LIKE 'update.%' ORDER BY id"], { encoding: "utf8" }).trim();
  assert.equal(rows, "user|update.ready\nuser|update.install");
});
