// The workbench frame in the real program: empty start, opening a folder, the trust banner, the layout
// kept across a restart, and the question before closing with a running shell.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync, existsSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";

const shots = process.env.ZOLT_SHOTS_DIR ?? "/tmp/ui-frame-shots";
const dataDir = mkdtempSync(join(tmpdir(), "zolt-e2e-frame-"));
const project = realpathSync(mkdtempSync(join(tmpdir(), "zolt-frame-project-")));
let program;
let browser;

async function waitReady(b) {
  await waitForPage(b);
}

async function start() {
  program = await startProgram({ dataDir });
  browser = program.browser;
  await waitReady(browser);
}

// The program of a finished session must be gone before the next one starts on the same data folder,
// or the second start would hand its folder over to the first and end.
async function stopAndWait() {
  await program.stop();
  const deadline = Date.now() + 15000;
  const instance = join(dataDir, "instance.json");
  while (Date.now() < deadline) {
    let alive = false;
    if (existsSync(instance)) {
      try {
        const { pid } = JSON.parse(readFileSync(instance, "utf8"));
        process.kill(pid, 0);
        alive = true;
      } catch {
        alive = false;
      }
    }
    if (!alive) return;
    await new Promise((r) => setTimeout(r, 200));
  }
}

// The state of the interface font's accented-Latin face (the range from U+0100 on).
function accentedFace() {
  return browser.execute(() => {
    const face = [...document.fonts].find(
      (f) => f.family.replace(/"/g, "") === "Inter Variable" && f.style === "normal" && /U\+0*100-/i.test(f.unicodeRange),
    );
    return face?.status ?? "missing";
  });
}

function text(selector) {
  return browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);
}

async function shot(name) {
  mkdirSync(shots, { recursive: true });
  // The test driver's strip is not part of what a user sees.
  await browser.execute(() => document.querySelector(".debug-strip")?.setAttribute("style", "display:none"));
  await new Promise((r) => setTimeout(r, 300));
  await browser.saveScreenshot(join(shots, name));
  await browser.execute(() => document.querySelector(".debug-strip")?.removeAttribute("style"));
}

before(async () => {
  mkdirSync(join(project, "src"));
  writeFileSync(join(project, "README.md"), "# fixture\n");
  writeFileSync(join(project, "src", "main.c"), "int main(void) { return 0; }\n");
  // A name in accented Latin: the font's face for it loads only once it is shown.
  writeFileSync(join(project, "Čapek.md"), "# R.U.R.\n");
  await start();
});

after(async () => {
  await program?.stop();
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(project, { recursive: true, force: true });
});

test("the window starts to the empty workbench", async () => {
  const page = await browser.execute(() => ({
    regions: [".top-bar", ".activity-bar", ".side-bar", ".canvas", ".status-bar"].map((s) => !!document.querySelector(s)),
    items: [...document.querySelectorAll(".activity-item")].map((b) => b.getAttribute("aria-label")),
    banner: !!document.querySelector(".trust-banner"),
    menus: [...document.querySelectorAll("button.menu-title")].map((b) => b.textContent),
    density: document.documentElement.dataset.density,
  }));
  assert.deepEqual(page.regions, [true, true, true, true, true]);
  assert.deepEqual(page.items.slice(0, 9), [
    "Explorer", "Search", "Source Control", "Run and Debug", "Workspaces", "Team", "KESTRAVO", "Memory", "Extensions",
  ]);
  assert.deepEqual(page.menus, ["File", "Edit", "Selection", "View", "Go", "Run", "Agents", "Terminal", "Help"]);
  assert.equal(page.banner, false);
  assert.equal(page.density, "default");
  assert.equal(await accentedFace(), "unloaded", "no text on the empty workbench needs the accented-Latin face");
  assert.match(await text(".side-empty"), /Open a folder to browse files, search and use source control\./);
  assert.match(await text(".watermark"), /Open a folder to start\./);
  await shot("empty-workbench.png");
});

test("a warning from the program shows as a toast", async () => {
  await pageInvoke(browser, "plugin:event|emit", { event: "app-warning", payload: "A warning from the program." });
  await browser.waitUntil(async () => ((await text(".toasts")) ?? "").includes("A warning from the program."), { timeout: 15000 });
});

test("a folder handed to the window opens; its name and root show in the frame", async () => {
  await pageInvoke(browser, "plugin:event|emit", { event: "app-open-path", payload: project });
  const name = project.slice(project.lastIndexOf("/") + 1);
  await browser.waitUntil(async () => (await text(".command-center")) === name, { timeout: 10000 });
  await browser.waitUntil(async () => ((await text(".side-bar")) ?? "").includes(name), { timeout: 10000 });
  // The file name in accented Latin is drawn in the interface font: its face comes in when shown.
  await browser.waitUntil(async () => ((await text(".zv-explorer")) ?? "").includes("Čapek.md"), { timeout: 10000 });
  await browser.waitUntil(async () => (await accentedFace()) === "loaded", {
    timeout: 10000,
    timeoutMsg: "the accented-Latin face never loaded for the name shown",
  });
  const title = await pageInvoke(browser, "plugin:window|title", { label: "main" });
  assert.equal(title.value, `${name} — ZOLTMIRVA`);
  await browser.waitUntil(async () => ((await text(".trust-banner")) ?? "").includes("Do you trust the files in this folder?"), {
    timeout: 10000,
  });
  await shot("open-folder.png");
});

test("the trust banner shows for an undecided folder and trusting hides it", async () => {
  assert.match(
    await text(".trust-banner"),
    /^Restricted Mode\. Do you trust the files in this folder\? Until you do, language servers do not start and workspace settings that start programs \(terminal\.shell, extensions\.nodePath\) are ignored\./,
  );
  const button = await browser.$("button=Trust this folder");
  await withTimeout(button.click(), 10000, "clicking Trust this folder");
  await browser.waitUntil(async () => (await text(".trust-banner")) === null, { timeout: 10000 });
  const trust = await pageInvoke(browser, "workspace_trust_get", {});
  assert.equal(trust.value.state, "trusted");
});

test("workspace settings are written in place, keeping comments and unknown keys", async () => {
  const file = join(project, ".zolt", "settings.json");
  mkdirSync(join(project, ".zolt"), { recursive: true });
  writeFileSync(file, '{\n  // kept\n  "my.own": 1,\n}\n');
  // Open the settings page, choose the Workspace scope, and change the tab size.
  await browser.execute(() => document.querySelector('[aria-label="Manage"]').click());
  const settings = await browser.$("button=Settings");
  await withTimeout(settings.click(), 10000, "opening Settings");
  const scope = await browser.$("button=Workspace");
  await withTimeout(scope.click(), 10000, "choosing the Workspace scope");
  // The old value is selected and typed over, as a user does. The driver's clearing of a field is no
  // input event, so a render of the page in between put the old value back and "2" made "42".
  const field = await browser.$('input[aria-label="Editor: Tab size"]');
  await withTimeout(field.click(), 10000, "clicking the tab size");
  await browser.keys(["Control", "a"]);
  await browser.keys("2");
  await browser.waitUntil(async () => (await field.getValue()) === "2", {
    timeout: 10000,
    timeoutMsg: "the tab size field does not read 2",
  });
  await browser.keys("Enter");
  await browser.waitUntil(() => readFileSync(file, "utf8").includes('"editor.tabSize": 2'), { timeout: 10000 });
  const saved = readFileSync(file, "utf8");
  assert.match(saved, /\/\/ kept/);
  assert.match(saved, /"my\.own": 1/);
  await browser.keys("Escape");
  await browser.waitUntil(async () => (await text(".settings-page")) === null, { timeout: 15000 });
});

test("the pane layout is saved and comes back after a restart", async () => {
  const newTerminal = await browser.$('button[aria-label="New Terminal"]');
  await withTimeout(newTerminal.click(), 10000, "opening a terminal pane");
  await withTimeout(newTerminal.click(), 10000, "opening a second terminal pane");
  await browser.waitUntil(async () => (await browser.execute(() => document.querySelectorAll(".tab").length)) === 2, {
    timeout: 10000,
  });
  // The Explorer's Sessions fold is closed, then the side bar switches to Search; both are part of the
  // saved layout.
  const sessionsFold = () =>
    browser.execute(() => [...document.querySelectorAll(".zv-section-head")].find((b) => /Sessions/.test(b.textContent))?.getAttribute("aria-expanded") ?? null);
  await browser.execute(() => document.querySelector('[data-view="explorer"]').click());
  await browser.waitUntil(async () => (await sessionsFold()) === "true", { timeout: 10000 });
  await browser.execute(() => [...document.querySelectorAll(".zv-section-head")].find((b) => /Sessions/.test(b.textContent)).click());
  await browser.waitUntil(async () => (await sessionsFold()) === "false", { timeout: 10000 });
  await browser.execute(() => document.querySelector('[data-view="search"]').click());
  await browser.waitUntil(
    async () => {
      const saved = await pageInvoke(browser, "workspace_session_load", {});
      if (!saved.ok || typeof saved.value !== "string") return false;
      const doc = JSON.parse(saved.value);
      // Both shells' ids must be saved too: a pane saved before its shell started would start a new one.
      const panels = Object.values(doc.layout?.panels ?? {});
      return (
        doc.v === 2 &&
        panels.length === 2 &&
        panels.every((p) => p.params?.sessionId != null) &&
        doc.rail.view === "search" &&
        doc.explorerSessions === false
      );
    },
    { timeout: 10000, interval: 200 },
  );
  await stopAndWait();
  await start();
  const name = project.slice(project.lastIndexOf("/") + 1);
  await browser.waitUntil(async () => (await text(".command-center")) === name, { timeout: 10000 });
  await browser.waitUntil(async () => (await browser.execute(() => document.querySelectorAll(".tab").length)) === 2, {
    timeout: 10000,
  });
  const view = await browser.execute(() => document.querySelector(".side-bar")?.dataset.sideView);
  assert.equal(view, "search");
  assert.equal(await text(".trust-banner"), null, "the trusted folder stays trusted");
  await browser.execute(() => document.querySelector('[data-view="explorer"]').click());
  await browser.waitUntil(async () => (await sessionsFold()) !== null, { timeout: 10000 });
  assert.equal(await sessionsFold(), "false", "the Sessions fold comes back closed");
});

test("views whose code loads on first show open at once after a start", async () => {
  await stopAndWait();
  await start();
  // Asked for in the same moment the workbench says it is interactive: each must open, not fail.
  await browser.execute(() => {
    document.querySelector('[data-view="scm"]').click();
    window.dispatchEvent(new CustomEvent("zolt:command", { detail: { id: "workbench.action.output.toggleOutput" } }));
  });
  await browser.waitUntil(
    async () =>
      browser.execute(
        () =>
          document.querySelector(".side-bar")?.dataset.sideView === "scm" &&
          /The open folder is not a git repository\./.test(document.querySelector(".side-bar .zv-scm")?.textContent ?? "") &&
          !!document.querySelector('[data-pane="output"] .zv-view-title'),
      ),
    { timeout: 15000, interval: 100 },
  );
  const faults = await browser.execute(() => document.querySelectorAll(".boundary").length);
  assert.equal(faults, 0);
  await shot("lazy-views-at-start.png");
  // Back to the layout the tests below start from.
  await withTimeout((await browser.$('button[aria-label="Close Output"]')).click(), 10000, "closing the Output pane");
  await browser.waitUntil(async () => (await browser.execute(() => document.querySelectorAll('[data-pane="output"]').length)) === 0, {
    timeout: 10000,
  });
  await browser.execute(() => document.querySelector('[data-view="explorer"]').click());
});

test("panes tidy side by side, close onto a stack that reopens them, and the bottom panel holds a terminal", async () => {
  const groups = () =>
    browser.execute(() =>
      [...document.querySelectorAll(".dv-groupview")]
        .filter((g) => g.offsetWidth > 0 && g.offsetHeight > 0 && g.querySelector(".tab"))
        .map((g) => {
          const r = g.getBoundingClientRect();
          return { x: Math.round(r.x), y: Math.round(r.y), tabs: g.querySelectorAll(".tab").length };
        }),
    );
  // Without side bars the canvas is wide; tidying puts two panes side by side in one row.
  await withTimeout((await browser.$('button[aria-label="Toggle Primary Side Bar"]')).click(), 10000, "hiding the side bar");
  await withTimeout((await browser.$('button[aria-label="Toggle Secondary Side Bar"]')).click(), 10000, "hiding the dock");
  // The canvas must have taken the freed width before the tidy reads its shape.
  await browser.waitUntil(
    () => browser.execute(() => (document.querySelector(".canvas")?.getBoundingClientRect().width ?? 0) > 1200),
    { timeout: 10000 },
  );
  await withTimeout((await browser.$('button[aria-label="Customize Layout"]')).click(), 10000, "opening the layout menu");
  await withTimeout((await browser.$("button*=Tidy Layout")).click(), 10000, "tidying");
  await browser.waitUntil(async () => {
    const g = await groups();
    return g.length === 2 && g[0].y === g[1].y;
  }, { timeout: 15000 });
  const before = await groups();
  // Closing a pane puts it on the folder's stack; the View menu reopens it.
  const close = await browser.$(".tab-close");
  await withTimeout(close.click(), 10000, "closing a pane");
  await browser.waitUntil(async () => (await browser.execute(() => document.querySelectorAll(".tab").length)) === 1, { timeout: 15000 });
  await withTimeout((await browser.$("button.menu-title=View")).click(), 10000, "opening the View menu");
  await withTimeout((await browser.$("button*=Reopen Closed Pane")).click(), 10000, "reopening");
  await browser.waitUntil(async () => (await browser.execute(() => document.querySelectorAll(".tab").length)) === 2, { timeout: 15000 });
  // The bottom panel: a terminal below the grid, across its width.
  await withTimeout((await browser.$('button[aria-label="Toggle Panel"]')).click(), 10000, "opening the panel");
  await browser.waitUntil(async () => (await browser.execute(() => document.querySelectorAll(".tab").length)) === 3, { timeout: 15000 });
  const after = await groups();
  const lowest = after.reduce((a, b) => (b.y > a.y ? b : a));
  assert.ok(lowest.y > before[0].y + 100, JSON.stringify(after));
  await withTimeout((await browser.$('button[aria-label="Toggle Panel"]')).click(), 10000, "hiding the panel");
  await browser.waitUntil(async () => (await groups()).length === 2, { timeout: 15000 });
  await withTimeout((await browser.$('button[aria-label="Toggle Primary Side Bar"]')).click(), 10000, "showing the side bar");
  await withTimeout((await browser.$('button[aria-label="Toggle Secondary Side Bar"]')).click(), 10000, "showing the dock");
});

test("closing the window with a running shell asks first", async () => {
  const spawned = await pageInvoke(browser, "terminal_spawn", { shell: "/bin/sh", cols: 80, rows: 24, onEvent: "__CHANNEL__:900001" });
  assert.equal(spawned.ok, true, JSON.stringify(spawned.value));
  await pageInvoke(browser, "plugin:window|close", { label: "main" });
  await browser.waitUntil(async () => ((await text(".modal")) ?? "").includes("Sessions still running"), { timeout: 10000 });
  // Terminals opened by earlier cases (the bottom panel's shell) count too.
  const listed = await pageInvoke(browser, "terminal_list", {});
  const running = listed.value.filter((t) => t.running).length;
  const counted = `${running} terminal${running === 1 ? "" : "s"} running`;
  assert.match(await text(".modal"), new RegExp(`${counted} \\(.+\\)\\. They can keep working with the window closed`));
  const cancel = await browser.$("button=Cancel");
  await withTimeout(cancel.click(), 10000, "cancelling");
  await browser.waitUntil(async () => (await text(".modal")) === null, { timeout: 15000 });
  // The window is still there and answers.
  assert.equal((await pageInvoke(browser, "terminal_remove", { id: spawned.value.id })).ok, true);
});
