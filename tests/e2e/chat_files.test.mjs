// Chat attachments through the real bridge: a dropped file's bytes arrive as the raw request body with
// its name in the x-zolt-name header, and land whole in a private folder of the chat file store.
import assert from "node:assert/strict";
import { readFileSync, realpathSync, statSync } from "node:fs";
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

function putFromPage(bytes, name) {
  return withTimeout(
    browser.executeAsync(
      (bytes, name, done) => {
        const bridge = window.__ZOLT_INTERNALS__;
        const headers = { "Content-Type": "application/octet-stream", "x-zolt-invoke-key": bridge.invokeKey };
        if (name !== null) headers["x-zolt-name"] = encodeURIComponent(name);
        fetch(bridge.ipc + "chat_file_put", { method: "POST", headers, body: new Uint8Array(bytes) })
          .then(async (r) => done({ ok: r.ok, value: JSON.parse((await r.text()) || "null") }))
          .catch((e) => done({ failed: String(e) }));
      },
      bytes,
      name,
    ),
    15000,
    "putting a file",
  );
}

test("a dropped file's bytes and name arrive whole and are stored privately", async () => {
  const bytes = [0x89, 0x50, 0x4e, 0x47, 0x00, 0xff, 0xfe, 0x0a, 0x80];
  const answer = await putFromPage(bytes, "shot été/../screen?.png");
  assert.equal(answer.ok, true, JSON.stringify(answer));
  const record = answer.value;
  assert.equal(record.name, "screen_.png");
  assert.equal(record.kind, "image");
  assert.equal(record.mediaType, "image/png");
  assert.equal(record.copied, true);
  assert.equal(record.size, bytes.length);
  const store = realpathSync(program.dataDir) + "/chats/files/";
  assert.ok(realpathSync(record.path).startsWith(store), record.path);
  assert.deepEqual([...readFileSync(record.path)], bytes);
  assert.equal(statSync(record.path).mode & 0o777, 0o600);
  assert.equal(statSync(record.path.slice(0, record.path.lastIndexOf("/"))).mode & 0o777, 0o700);
});

test("a name with letters beyond ASCII survives the header", async () => {
  const answer = await putFromPage([0x68, 0x69], "notes été 日本.txt");
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.value.name, "notes été 日本.txt");
  assert.equal(answer.value.text, "hi");
});

test("pasted text is stored and its path answered", async () => {
  const answer = await pageInvoke(browser, "chat_file_save_text", { name: "Pasted.md", text: "# big paste\n" });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(readFileSync(answer.value, "utf8"), "# big paste\n");
  const refused = await pageInvoke(browser, "chat_file_put", {});
  assert.equal(refused.ok, false);
  assert.equal(refused.value.message, "invalid input: the file's bytes did not come");
});
