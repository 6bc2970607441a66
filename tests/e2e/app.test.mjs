// The real program under an X server, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";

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

test("the page loads from the program's own origin", async () => {
  // The strip asks the back end for the version after the page has started: on a busy machine the
  // answer may come a moment later.
  await browser.waitUntil(async () => (await browser.execute(() => document.getElementById("version")?.textContent)) !== "", {
    timeout: 30000,
    timeoutMsg: "the version was never shown",
  });
  const page = await browser.execute(() => ({
    url: location.href,
    lang: document.documentElement.lang,
    theme: document.documentElement.dataset.theme,
    title: document.title,
    version: document.getElementById("version")?.textContent,
    inlineScripts: [...document.scripts].filter((s) => !s.src).length,
  }));
  assert.equal(page.url, "zolt://localhost/index.html");
  assert.equal(page.lang, "en");
  assert.equal(page.theme, "zolt-dark");
  assert.equal(page.title, "ZOLTMIRVA");
  assert.equal(page.version, "Version 0.17.2");
  assert.equal(page.inlineScripts, 0);
});

test("a command called through the page answers", async () => {
  const zoomIn = await browser.$("#zoom-in");
  await withTimeout(zoomIn.click(), 10000, "clicking zoom in");
  await browser.waitUntil(async () => (await browser.$("#status").getText()) === "Zoom level 1.", { timeout: 10000 });

  assert.deepEqual(await pageInvoke(browser, "window_set_zoom", { level: 0 }), { ok: true, value: null });
  const missing = await pageInvoke(browser, "window_set_zoom", {});
  assert.equal(missing.ok, false);
  assert.match(missing.value, /missing required key level/);
  assert.deepEqual(await pageInvoke(browser, "no_such_command", {}), {
    ok: false,
    value: "Command no_such_command not found",
  });
  assert.deepEqual(await pageInvoke(browser, "plugin:window|maximize", {}), {
    ok: false,
    value: "Command plugin:window|maximize not allowed by ACL",
  });
  assert.deepEqual(await pageInvoke(browser, "plugin:app|version", {}), { ok: true, value: "0.17.2" });
});

test("an event sent through the program reaches the page's listener", async () => {
  const ping = await browser.$("#ping");
  await withTimeout(ping.click(), 10000, "clicking ping");
  await browser.waitUntil(async () => (await browser.$("#pings").getText()) === "1 events received", {
    timeout: 10000,
  });
});

test("calls without the run's key, and pages of other origins, are refused", async () => {
  const wrongKey = await pageInvoke(browser, "plugin:app|version", {}, { key: "0000" });
  assert.ok(wrongKey.failed, "a call with a wrong key gets no answer");

  // A frame from a loopback server may show inside the page, but cannot reach the commands.
  let frameServed = false;
  const server = createServer((request, response) => {
    if (request.url === "/") frameServed = true;
    response.setHeader("Content-Type", "text/html");
    response.end(`<!doctype html><script>
      fetch("ipc://localhost/plugin%3Aapp%7Cversion", {method: "POST", body: "{}"})
        .then(r => r.text()).then(t => parent.postMessage("answered:" + t, "*"))
        .catch(e => parent.postMessage("refused", "*"));
    </script>`);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  try {
    const { port } = server.address();
    const outcome = await withTimeout(
      browser.executeAsync((port, done) => {
        window.addEventListener("message", (e) => done(String(e.data)), { once: true });
        const frame = document.createElement("iframe");
        frame.src = `http://other.localhost:${port}/`;
        document.body.appendChild(frame);
        setTimeout(() => done("timeout"), 8000);
      }, port),
      15000,
      "loading the foreign frame",
    );
    assert.equal(frameServed, true, "the frame itself was loaded");
    assert.equal(outcome, "refused");
  } finally {
    server.close();
  }

  // The main view never leaves the program's own pages.
  await browser.execute(() => {
    location.href = "https://example.invalid/";
  });
  await new Promise((r) => setTimeout(r, 1000));
  const url = await browser.execute(() => location.href);
  assert.equal(url, "zolt://localhost/index.html");
});

test("after a reload the page signs on again and events reach the new page", async () => {
  await withTimeout(browser.refresh(), 15000, "reloading");
  await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.zoltReady === "1"), {
    timeout: 15000,
    interval: 100,
  });
  const ping = await browser.$("#ping");
  await withTimeout(ping.click(), 10000, "clicking ping");
  await browser.waitUntil(async () => (await browser.$("#pings").getText()) === "1 events received", {
    timeout: 10000,
  });
  assert.deepEqual(await pageInvoke(browser, "window_set_zoom", { level: 2 }), { ok: true, value: null });
});

test("the back end's commands answer through the page", async () => {
  // Settings and preferences persist in the program's database.
  assert.deepEqual(await pageInvoke(browser, "settings_set_user", { key: "editor.fontSize", value: 15 }), {
    ok: true,
    value: null,
  });
  const settings = await pageInvoke(browser, "settings_get_user", {});
  assert.equal(settings.ok, true);
  assert.equal(settings.value["editor.fontSize"], 15);

  // Bookmarks: added, found, and the bad kind refused with its message.
  const added = await pageInvoke(browser, "bookmark_add", {
    bookmark: { label: "e2e note", kind: "note", content: "remember this" },
  });
  assert.equal(added.ok, true);
  assert.equal(added.value.label, "e2e note");
  const found = await pageInvoke(browser, "bookmark_list", { query: "e2e", limit: 10 });
  assert.equal(found.ok, true);
  assert.ok(found.value.some((b) => b.id === added.value.id));
  const refused = await pageInvoke(browser, "bookmark_add", { bookmark: { label: "x", kind: "Note", content: "c" } });
  assert.deepEqual(refused, {
    ok: false,
    value: { kind: "InvalidInput", message: "invalid input: unknown bookmark kind: Note" },
  });

  // Without an open folder, folder commands say so.
  const noWorkspace = await pageInvoke(browser, "search_workspace", { query: { pattern: "x" } });
  assert.deepEqual(noWorkspace, { ok: false, value: { kind: "NoWorkspace", message: "no workspace is open" } });

  const stats = await pageInvoke(browser, "system_stats", {});
  assert.equal(stats.ok, true);
  assert.ok(stats.value.appMemBytes > 0);
});

test("a second start hands its folder to the running window and ends", async () => {
  const folder = "/tmp/zolt e2e project";
  const second = spawn(program.binary, [folder], {
    env: { ...process.env, ZOLT_DATA_DIR: program.dataDir, ZOLT_KEEP_PATH: "1" },
    stdio: "ignore",
  });
  const code = await withTimeout(new Promise((r) => second.on("exit", r)), 20000, "the second start").catch((e) => {
    second.kill("SIGKILL");
    throw e;
  });
  assert.equal(code, 0);
  await browser.waitUntil(async () => (await browser.$("#open-path").getText()) === `Asked to open ${folder}`, {
    timeout: 10000,
  });
});

test("a folder opens, a file is read, searched, saved, and a conflicting save is refused", async () => {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-e2e-project-")));
  try {
    const file = join(root, "notes.txt");
    writeFileSync(file, "hello world\nsecond line\n");
    const opened = await pageInvoke(browser, "workspace_open", { paths: [root] });
    assert.equal(opened.ok, true, JSON.stringify(opened.value));

    const read = await pageInvoke(browser, "fs_read_text", { path: file });
    assert.equal(read.ok, true);
    assert.equal(read.value.content, "hello world\nsecond line\n");

    const found = await pageInvoke(browser, "search_workspace", { query: { pattern: "second" } });
    assert.equal(found.ok, true);
    assert.match(JSON.stringify(found.value), /second line/);

    const saved = await pageInvoke(browser, "fs_write_text", {
      path: file,
      content: "edited\n",
      encoding: "utf8",
      expectedMtimeMs: read.value.mtimeMs,
    });
    assert.equal(saved.ok, true, JSON.stringify(saved.value));
    assert.equal(readFileSync(file, "utf8"), "edited\n");

    const stale = await pageInvoke(browser, "fs_write_text", {
      path: file,
      content: "lost\n",
      encoding: "utf8",
      expectedMtimeMs: saved.value.mtimeMs + 1,
    });
    assert.equal(stale.ok, false);
    assert.equal(stale.value.kind, "Conflict");
    assert.equal(readFileSync(file, "utf8"), "edited\n");

    // Outside the open folder nothing is read.
    const outside = await pageInvoke(browser, "fs_read_text", { path: "/etc/hostname" });
    assert.equal(outside.value.kind, "OutsideWorkspace");

    // An undecided folder still answers source control (git runs with the repository's programs off);
    // this one lies outside any repository.
    const status = await pageInvoke(browser, "git_status", {});
    assert.equal(status.ok, true, JSON.stringify(status.value));
    assert.deepEqual(status.value, []);

    // Renamed, then moved to the trash.
    const renamed = await pageInvoke(browser, "fs_rename", { path: file, newName: "renamed.txt" });
    assert.equal(renamed.ok, true, JSON.stringify(renamed.value));
    assert.equal(readFileSync(join(root, "renamed.txt"), "utf8"), "edited\n");
    const trashed = await pageInvoke(browser, "fs_delete", { path: join(root, "renamed.txt"), permanent: false });
    assert.equal(trashed.ok, true, JSON.stringify(trashed.value));
    assert.equal(existsSync(join(root, "renamed.txt")), false);

    assert.equal((await pageInvoke(browser, "workspace_close", {})).ok, true);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test("a shell opens, takes a command, shows its output and is removed", async () => {
  // The page's own channel objects are private to its bundle; the screen text proves the output arrived.
  const spawned = await pageInvoke(browser, "terminal_spawn", {
    shell: "/bin/sh",
    cols: 80,
    rows: 24,
    onEvent: "__CHANNEL__:900001",
  });
  assert.equal(spawned.ok, true, JSON.stringify(spawned.value));
  const id = spawned.value.id;
  assert.equal(spawned.value.running, true);
  assert.equal((await pageInvoke(browser, "terminal_write", { id, data: "echo zolt-$((40+2))\n" })).ok, true);
  await browser.waitUntil(
    async () => {
      const screen = await pageInvoke(browser, "terminal_screen", { id });
      return screen.ok && screen.value.some((row) => row.includes("zolt-42"));
    },
    { timeout: 10000, interval: 100 },
  );
  const listed = await pageInvoke(browser, "terminal_list", {});
  assert.ok(listed.value.some((t) => t.id === id && t.running));
  assert.equal((await pageInvoke(browser, "terminal_remove", { id })).ok, true);
  const after = await pageInvoke(browser, "terminal_list", {});
  assert.ok(!after.value.some((t) => t.id === id));
});
