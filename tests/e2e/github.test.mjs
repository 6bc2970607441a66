// GitHub in the real window, against the loopback stand-in for GitHub: the Source Control view
// connects by the device flow, shows the repository's pull requests, issues and workflow runs, and
// the Accounts menu names the account and disconnects it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { startProgram, withTimeout } from "./harness.mjs";
import { openFolder, showSideView, trustFolder, waitForPage, waitGone, waitUntil } from "./views.mjs";

const here = dirname(fileURLToPath(import.meta.url));

process.env.GIT_CONFIG_GLOBAL = "/dev/null";
process.env.GIT_CONFIG_NOSYSTEM = "1";

let server;
let address;
let program;
let browser;
let repo;
let configHome;

function startFakeGithub() {
  const child = spawn("node", [join(here, "../fixtures/github/fake_github.mjs")], { stdio: ["pipe", "pipe", "inherit"] });
  return withTimeout(
    new Promise((resolve, reject) => {
      child.on("error", reject);
      createInterface({ input: child.stdout }).once("line", (line) => resolve({ child, port: Number(line.split(" ")[1]) }));
    }),
    15000,
    "starting the fake GitHub",
  );
}

async function requestsTo(prefix) {
  const all = await (await fetch(`${address}/_requests`)).json();
  return all.filter((r) => `${r.method} ${r.path}`.startsWith(prefix));
}

function git(...args) {
  return execFileSync("git", args, { cwd: repo, encoding: "utf8" }).trim();
}

before(async () => {
  server = await startFakeGithub();
  address = `http://127.0.0.1:${server.port}`;
  repo = realpathSync(mkdtempSync(join(tmpdir(), "zolt-github-")));
  git("init", "--quiet", "--initial-branch=main");
  git("config", "user.name", "Test Author");
  git("config", "user.email", "author@example.invalid");
  writeFileSync(join(repo, "README.md"), "demo\n");
  git("add", "README.md");
  git("commit", "--quiet", "-m", "First commit");
  git("remote", "add", "origin", `${address}/octocat/demo.git`);

  // The program talks to the stand-in, has a client id, and keeps its token away from the user's store.
  configHome = mkdtempSync(join(tmpdir(), "zolt-github-config-"));
  process.env.ZOLT_GITHUB_URL = address;
  process.env.ZOLT_GITHUB_API_URL = address;
  process.env.ZOLT_GITHUB_CLIENT_ID = "Iv1.e2e";
  process.env.ZOLT_CREDENTIAL_PREFIX = `zolt-e2e-github-${process.pid}`;
  process.env.XDG_CONFIG_HOME = configHome;

  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  server?.child.stdin.end();
  if (repo) rmSync(repo, { recursive: true, force: true });
  if (configHome) rmSync(configHome, { recursive: true, force: true });
});

const section = () => browser.$('.zv-view[data-view="scm"] .zv-github');

test("the GitHub view connects to the fake server and shows the overview", async () => {
  await openFolder(browser, repo);
  await trustFolder(browser);
  await showSideView(browser, "Source Control");

  const connect = await (await section()).$("button=Connect GitHub…");
  await connect.waitForDisplayed({ timeout: 20000 });
  await withTimeout(connect.click(), 10000, "connecting GitHub");

  // The code to type in shows while the program polls (the stand-in says "pending" once, then yes).
  await waitUntil(
    browser,
    () => browser.execute(() => document.querySelector(".zv-github .zv-gh-code")?.textContent === "WDJB-MJHT"),
    "the device code was not shown",
    20000,
  );

  const overview = await browser.$('.zv-github .zv-gh-overview[data-gh-repo="octocat/demo"]');
  await overview.waitForDisplayed({ timeout: 30000 });
  const listed = (group) =>
    browser.execute(
      (g) => [...document.querySelectorAll(`.zv-github [data-gh="${g}"] .zv-gh-item`)].map((li) => li.textContent),
      group,
    );
  await waitUntil(browser, async () => (await listed("pulls")).length === 2, "the pull requests were not listed");
  const pulls = await listed("pulls");
  assert.match(pulls[0], /#7.*Add the overview.*hubot/);
  assert.match(pulls[1], /#8.*Draft: faster polls.*draft/);
  // Pull request 7 also comes back from the issue list; only the real issue shows there.
  const issues = await listed("issues");
  assert.equal(issues.length, 1);
  assert.match(issues[0], /#3.*Overview shows no runs/);
  const checks = await listed("checks");
  assert.match(checks[0], /success.*CI.*main/);
  assert.match(checks[1], /in progress.*Release/);
  assert.match(await (await section()).getText(), /Connected as octocat/);

  // The device flow asked with the client id, and the overview with the token it got.
  const codes = await requestsTo("POST /login/device/code");
  assert.equal(codes.length, 1);
  assert.match(codes[0].body, /client_id=Iv1\.e2e/);
  const pullRequests = await requestsTo("GET /repos/octocat/demo/pulls");
  assert.equal(pullRequests.at(-1).headers.authorization, "Bearer gho_fake_token_0123456789");
});

test("a repository shown as not on GitHub shows its overview once its remote is set to GitHub", async () => {
  const note = () => browser.execute(() => document.querySelector(".zv-github")?.textContent.includes("This repository's remote is not on GitHub.") ?? false);
  const overviewShown = () => browser.execute(() => !!document.querySelector('.zv-github .zv-gh-overview[data-gh-repo="octocat/demo"]'));
  git("remote", "set-url", "origin", "https://git.example.invalid/octocat/demo.git");
  // A click from the page itself: a toast may lie over the button.
  await browser.execute(() => document.querySelector('.zv-github button[aria-label="Refresh GitHub"]').click());
  await waitUntil(browser, note, "the section does not say that the remote is not on GitHub", 20000);
  // Only git changes: no hover, no refresh.
  git("remote", "set-url", "origin", `${address}/octocat/demo.git`);
  await waitUntil(browser, overviewShown, "the overview did not come back after the remote was set to GitHub", 20000);
  assert.equal(await note(), false);
});

// The menu item whose label is `label`, once the open menu shows it.
async function menuItem(label) {
  const find = () =>
    browser.execute((l) => {
      const items = [...document.querySelectorAll(".menu [role=menuitem]")];
      const index = items.findIndex((m) => m.querySelector(".menu-label")?.textContent === l);
      return index;
    }, label);
  await waitUntil(browser, async () => (await find()) >= 0, `the menu has no "${label}"`, 10000);
  return (await browser.$$(".menu [role=menuitem]"))[await find()];
}

async function openAccounts() {
  await withTimeout((await browser.$('nav.activity-bar button[aria-label="Accounts"]')).click(), 10000, "opening Accounts");
}

test("the Accounts menu names the account and disconnects it", async () => {
  await openAccounts();
  await withTimeout((await menuItem("octocat (GitHub)")).click(), 10000, "opening the account's submenu");
  await menuItem("Open on GitHub");
  await withTimeout((await menuItem("Disconnect")).click(), 10000, "disconnecting");

  await waitGone(browser, ".zv-github .zv-gh-overview", "the overview stayed after disconnecting", 20000);
  await (await (await section()).$("button=Connect GitHub…")).waitForDisplayed({ timeout: 20000 });

  await openAccounts();
  await menuItem("Connect GitHub…");
  await browser.keys("Escape");
});

test("Push and Pull in the Source Control view answer with a short notice", async () => {
  const bare = realpathSync(mkdtempSync(join(tmpdir(), "zolt-github-remote-")));
  try {
    execFileSync("git", ["init", "--quiet", "--bare", "--initial-branch=main", bare]);
    git("remote", "set-url", "origin", bare);
    const toasts = () => browser.execute(() => [...document.querySelectorAll(".toast .toast-message")].map((t) => t.textContent));
    const view = '.zv-view[data-view="scm"]';

    await withTimeout((await browser.$(`${view} button[aria-label="Push"]`)).click(), 10000, "pushing");
    await waitUntil(browser, async () => (await toasts()).includes("Pushed main to origin"), "no notice of the push", 30000);
    assert.equal(execFileSync("git", ["--git-dir", bare, "rev-parse", "main"], { encoding: "utf8" }).trim(), git("rev-parse", "HEAD"));

    await withTimeout((await browser.$(`${view} button[aria-label="Pull"]`)).click(), 10000, "pulling");
    await waitUntil(browser, async () => (await toasts()).includes("Pulled"), "no notice of the pull", 30000);
  } finally {
    rmSync(bare, { recursive: true, force: true });
  }
});
