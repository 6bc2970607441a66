// What the extension host reads from disk for an extension when no editor holds the file: a table of
// what a workspace may hold in its place.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

const require = createRequire(import.meta.url);
const { readDiskText, DISK_TEXT_LIMIT } = require("../../exthost/disk_text.cjs");

const dir = mkdtempSync(join(tmpdir(), "zolt-disk-text-"));
after(() => rmSync(dir, { recursive: true, force: true }));

test("a regular file is read; a link, a pipe, a folder and a file past the limit are refused", () => {
  writeFileSync(join(dir, "plain.txt"), "héllo\n");
  symlinkSync(join(dir, "plain.txt"), join(dir, "link.txt"));
  execFileSync("mkfifo", [join(dir, "pipe")]);
  writeFileSync(join(dir, "big.txt"), "");
  truncateSync(join(dir, "big.txt"), DISK_TEXT_LIMIT + 1);
  assert.equal(readDiskText(join(dir, "plain.txt")), "héllo\n");
  for (const [name, refusal] of [
    ["link.txt", /ELOOP|symbolic link/],
    ["pipe", /not a regular file/],
    [".", /not a regular file|EISDIR/],
    ["big.txt", /too large/],
    ["missing.txt", /ENOENT/],
  ]) {
    assert.throws(() => readDiskText(join(dir, name)), refusal, name);
  }
});
