// A named pipe in the workspace, in the real window: the file tree shows it as a pipe, and a save to
// its path (the editor's, or the command's) is refused and leaves the pipe as it was.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { lstatSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram } from "./harness.mjs";
import { openFolder, treeRow, waitForPage } from "./views.mjs";

let program;
let browser;
let root;

before(async () => {
  root = realpathSync(mkdtempSync(join(tmpdir(), "zolt-special-")));
  writeFileSync(join(root, "plain.txt"), "plain\n");
  execFileSync("mkfifo", [join(root, "pipe.txt")]);
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
  await openFolder(browser, root);
});

after(async () => {
  await program?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("a FIFO lists as a pipe and a save over it is refused, the FIFO kept", async () => {
  const pipe = join(root, "pipe.txt");
  const element = await treeRow(browser, pipe);
  assert.equal(await element.getAttribute("data-special"), "fifo");
  const shown = await browser.execute(
    (path) => document.querySelector(`[data-path="${CSS.escape(path)}"]`)?.textContent ?? "",
    pipe,
  );
  assert.match(shown, /pipe\.txt\s*\(pipe\)/);
  const plain = await treeRow(browser, join(root, "plain.txt"));
  assert.equal(await plain.getAttribute("data-special"), null);

  const listed = await pageInvoke(browser, "fs_list_dir", { path: root });
  assert.equal(listed.ok, true, JSON.stringify(listed.value));
  const entry = listed.value.find((e) => e.name === "pipe.txt");
  assert.equal(entry.kind, "file");
  assert.equal(entry.special, "fifo");

  const saved = await pageInvoke(browser, "fs_write_text", { path: pipe, content: "typed text\n", encoding: "utf8" });
  assert.equal(saved.ok, false, JSON.stringify(saved.value));
  assert.match(JSON.stringify(saved.value), /not a regular file \(fifo\)/);
  assert.equal(lstatSync(pipe).isFIFO(), true, "the FIFO was replaced");

  await browser.saveScreenshot(join(process.env.ZOLT_SHOTS_DIR ?? tmpdir(), "special_files.png"));
});
