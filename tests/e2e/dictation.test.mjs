// Dictation and voice in the real window: a take started from the status bar's button (the capture
// thread plays a WAV made with espeak-ng, a loopback stand-in answers as the speech-to-text service)
// ends with cleaned text in the focused field; an outside tool's "read it" through the voice receiver
// reads that text aloud (a stand-in speech program) and the reading ends with "speech-ended"; an
// outside tool cannot answer a dialog.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, symlinkSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { openFolder, sayFromOutside, waitGone, waitUntil } from "./views.mjs";

const fixtures = resolve(import.meta.dirname, "../fixtures/dictation");
let program;
let browser;
let scratch;
let stt;
const sttRequests = [];

// Answers like an OpenAI-compatible transcription endpoint, recording what it was sent.
function startSpeechService() {
  return new Promise((resolveServer) => {
    const server = createServer((request, response) => {
      const chunks = [];
      request.on("data", (c) => chunks.push(c));
      request.on("end", () => {
        sttRequests.push({ url: request.url, headers: request.headers, body: Buffer.concat(chunks) });
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify({ text: " um, hello zolt mirva " }));
      });
    });
    server.listen(0, "127.0.0.1", () => resolveServer(server));
  });
}

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-dictation-")));
  const bin = join(scratch, "bin");
  mkdirSync(bin);
  for (const name of ["espeak-ng", "spd-say"]) symlinkSync(join(fixtures, "fake-speaker"), join(bin, name));
  symlinkSync(join(fixtures, "fake-pactl"), join(bin, "pactl"));
  const wav = join(scratch, "take.wav");
  execFileSync("/usr/bin/espeak-ng", ["-w", wav, "hello zolt mirva"]);
  const project = join(scratch, "project");
  mkdirSync(project);
  stt = await startSpeechService();

  process.env.PATH = `${bin}:/usr/local/bin:/usr/bin:/bin`;
  process.env.HOME = join(scratch, "home");
  process.env.XDG_CONFIG_HOME = join(scratch, "config");
  process.env.ZOLT_CREDENTIAL_PREFIX = "ZOLTMIRVA-e2e";
  process.env.ZOLT_STT_URL = `http://127.0.0.1:${stt.address().port}/openai/v1/audio/transcriptions`;
  process.env.ZOLT_DICTATION_WAV = wav;
  process.env.ZOLT_NO_HOTKEY = "1";
  process.env.FAKE_SPEECH_LOG = join(scratch, "speech.log");
  process.env.FAKE_SPEECH_SECONDS = "1";
  process.env.FAKE_PACTL_LOG = join(scratch, "pactl.log");
  process.env.FAKE_PACTL_LISTING = "/dev/null";
  delete process.env.ZOLT_VEXMUR_DIR;
  delete process.env.LOCALAPPDATA;

  program = await startProgram();
  browser = program.browser;
  await waitUntil(browser, () => browser.execute(() => document.documentElement.dataset.zoltReady === "1"), "page ready", 60000);
  await openFolder(browser, project);
  const saved = await pageInvoke(browser, "dictation_set_key", { key: "  test-key  " });
  assert.equal(saved.ok, true, JSON.stringify(saved));
});

after(async () => {
  await program?.stop();
  stt?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// Focuses the field by script: a toast or banner over it must not make the click miss.
async function focusField(field) {
  await browser.execute((el) => el.focus(), field);
}

async function searchField() {
  const item = await browser.$('.activity-bar [data-view="search"]');
  await item.waitForExist({ timeout: 10000, timeoutMsg: "no search view" });
  // Choosing the view already shown hides the side bar, so only a view not shown is clicked.
  if (!(await item.getAttribute("class")).split(" ").includes("active")) await item.click();
  const field = await browser.$('.zv-search input[aria-label="Search"]');
  await field.waitForExist({ timeout: 15000, timeoutMsg: "the search view did not show" });
  return field;
}

test("a take started from the button ends with cleaned text in the focused field", async () => {
  const field = await searchField();
  await focusField(field);
  const button = await browser.$('.status-bar [data-voice="dictation"]');
  await button.waitForExist({ timeout: 15000, timeoutMsg: "no dictation button" });
  // Pressed the way a pointer does: the press keeps the keyboard in the field, then the click.
  const pressButton = () =>
    browser.execute((el) => {
      const pressed = el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
      if (pressed) el.focus();
      el.click();
    }, button);
  await withTimeout(pressButton(), 10000, "starting dictation");
  await (await browser.$('[data-voice="pill"][data-phase="listening"]')).waitForExist({
    timeout: 30000,
    timeoutMsg: "the take did not start listening",
  });
  // Past the microphone check, so the take is a real one.
  await new Promise((r) => setTimeout(r, 2000));
  await withTimeout(pressButton(), 10000, "stopping dictation");
  await waitUntil(
    browser,
    async () => (await field.getValue()).includes("ZOLTMIRVA"),
    "the dictated text did not reach the field",
    60000,
  );
  const value = await field.getValue();
  assert.match(value, /^hello ZOLTMIRVA\.?$/i);
  assert.ok(!/\bum\b/i.test(value), value);
  await waitGone(browser, '[data-voice="pill"]', "the pill stayed after the take");

  assert.equal(sttRequests.length, 1);
  const request = sttRequests[0];
  assert.equal(request.headers.authorization, "Bearer test-key");
  assert.match(request.headers["content-type"], /^multipart\/form-data; boundary=/);
  const body = request.body.toString("latin1");
  assert.match(body, /filename="take\.wav"/);
  assert.match(body, /RIFF....WAVEfmt /s);
});

test("an outside tool's \u201cread it\u201d reads the field aloud until speech-ended", async () => {
  const field = await searchField();
  await focusField(field);
  const answer = await sayFromOutside(program, "Read it.");
  assert.deepEqual(answer, { handled: true, said: "Read aloud" });
  await (await browser.$('.status-bar [data-voice="reading"]')).waitForExist({
    timeout: 20000,
    timeoutMsg: "reading aloud did not start",
  });
  // The stand-in speaks for a second, then "speech-ended" takes the reading state away.
  await waitGone(browser, '.status-bar [data-voice="reading"]', "speech-ended did not end the reading", 30000);
  const log = readFileSync(process.env.FAKE_SPEECH_LOG, "utf8");
  assert.match(log, /^espeak-ng \[--stdin\]\nread: hello ZOLTMIRVA\.?\n/im);
});

test("an outside tool cannot answer a dialog", async () => {
  const answer = await sayFromOutside(program, "yes");
  assert.equal(answer.handled, false);
  assert.match(answer.said, /answered only in the ZOLTMIRVA window/);
});

test("the button says before a take that no key is set, and the key notice goes once a take with a key succeeds", async () => {
  const button = '.status-bar [data-voice="dictation"]';
  const attr = (name) => browser.execute((s, name) => document.querySelector(s)?.getAttribute(name) ?? null, button, name);
  const keyNotices = () => browser.execute(() => [...document.querySelectorAll(".toast-message")].filter((t) => /Groq API key/.test(t.textContent)).length);
  const pressButton = () =>
    browser.execute((s) => {
      const el = document.querySelector(s);
      if (el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }))) el.focus();
      el.click();
    }, button);

  const removed = await pageInvoke(browser, "dictation_set_key", { key: "" });
  assert.equal(removed.ok, true, JSON.stringify(removed));
  // The window getting the focus has the page ask again what dictation can do.
  await browser.execute(() => window.dispatchEvent(new Event("focus")));
  await waitUntil(browser, async () => (await attr("data-has-key")) === "false", "the button does not say that no key is set");
  assert.match(await attr("title"), /No Groq API key is set/);
  // ZOLT_NO_HOTKEY: the push-to-talk keys cannot be read here, and the button says that too.
  assert.equal(await attr("data-hotkey"), "unavailable");

  await withTimeout(pressButton(), 10000, "starting a take without a key");
  await waitUntil(browser, async () => (await keyNotices()) === 1, "no notice that a key is needed");

  const saved = await pageInvoke(browser, "dictation_set_key", { key: "test-key" });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const requests = sttRequests.length;
  await withTimeout(pressButton(), 10000, "starting a take with the key");
  // Sound has reached the take once the meter moves.
  await waitUntil(
    browser,
    () => browser.execute(() => Number(document.querySelector('[data-voice="level"]')?.dataset.level ?? 0) > 0),
    "the take heard nothing",
    30000,
  );
  await withTimeout(pressButton(), 10000, "stopping the take");
  await waitUntil(browser, () => sttRequests.length > requests, "the take was not sent to the speech service", 60000);
  await waitUntil(browser, async () => (await keyNotices()) === 0, "the key notice stayed after a take succeeded");
  await waitUntil(browser, async () => (await attr("data-has-key")) === "true", "the button still says that no key is set");
});
