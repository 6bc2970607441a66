// The Team and Memory views in the real window: a teammate is created in the editor, listed, edited
// and refused a bad name; a memory note for it shows in the preview of what a launch receives; then
// both are deleted. Typed texts avoid doubled letters, which the driver's typing drops.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, withTimeout } from "./harness.mjs";
import { answerDialog, openFolder, showSideView, waitForPage, waitUntil } from "./views.mjs";

let program;
let browser;
let folder;

before(async () => {
  program = await startProgram();
  browser = program.browser;
  await waitForPage(browser);
});

after(async () => {
  await program?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const editor = () => browser.$(".tm-editor");
const teamRow = (name) => browser.$(`.tm-view .tm-item[data-name="${name}"]`);
const textOf = (el) => el.getProperty("textContent");
// The text of the first element the selector finds now, or null; read inside the page, so a node
// React replaced meanwhile is never held.
const gone = (selector) => browser.execute((selector) => !document.querySelector(selector), selector);
const textAt = (selector) => browser.execute((selector) => document.querySelector(selector)?.textContent ?? null, selector);

// WebKitWebDriver now and then answers a look-up with a stale-element error while React is updating
// the page; a step that finds its element afresh is then simply tried again.
async function fresh(step, what) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await step();
    } catch (error) {
      if (attempt === 3 || !/stale element/i.test(String(error?.message))) throw error;
      await browser.pause(200);
    }
  }
}

// `find` answers the element; it is called again when a try fails on a stale element.
async function click(find, what) {
  await fresh(async () => {
    const el = await find();
    await el.waitForDisplayed({ timeout: 15000, timeoutMsg: `${what} is not shown` });
    await withTimeout(el.click(), 10000, what);
  }, what);
}

// Replaces a field's text the way a user would: clear it, then type.
async function typeInto(find, text) {
  await fresh(async () => {
    const el = await find();
    await el.waitForDisplayed({ timeout: 10000 });
    await el.clearValue();
    if (text) await el.setValue(text);
  }, "typing");
}

// A select element's choice, made through the element so that React hears the change.
async function choose(selector, value) {
  const done = await browser.execute(
    (selector, value) => {
      const el = document.querySelector(selector);
      if (!el || ![...el.options].some((o) => o.value === value)) return false;
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, value);
      el.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    },
    selector,
    value,
  );
  assert.ok(done, `no option ${value} in ${selector}`);
}

async function fieldError(field) {
  const el = await (await editor()).$(`[data-error-for="${field}"]`);
  await el.waitForExist({ timeout: 10000, timeoutMsg: `no message under ${field}` });
  return textOf(el);
}

async function roster() {
  const answer = await pageInvoke(browser, "roster_list", {});
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.value;
}

test("a teammate is created, listed, edited and refused a bad name", async () => {
  await showSideView(browser, "Team");
  await click(() => browser.$('.tm-view button[aria-label="New Teammate"]'), "the New Teammate button");
  await (await editor()).waitForDisplayed({ timeout: 10000 });
  await typeInto(async () => (await editor()).$('input[name="name"]'), "Reviewer");
  await typeInto(async () => (await editor()).$('input[name="role"]'), "Tests");
  await choose('.tm-editor select[name="engine"]', "codex");
  await typeInto(async () => (await editor()).$('textarea[name="brief"]'), "Read the change and say what is wrong.");
  await typeInto(async () => (await editor()).$('input[name="folder"]'), "src\\lib/");
  await click(async () => (await editor()).$("button=Create"), "Create");
  await waitUntil(browser, () => gone(".tm-editor"), "the editor stayed open");

  const row = await teamRow("Reviewer");
  await row.waitForExist({ timeout: 15000, timeoutMsg: "the new teammate is not listed" });
  await waitUntil(browser, async () => (await textOf(await row.$(".tm-sub"))).includes("Codex"), "the row does not name the engine");
  assert.equal(await textOf(await row.$(".tm-sub")), "Tests · Codex CLI · in src/lib");
  const [saved] = await roster();
  assert.deepEqual([saved.name, saved.role, saved.engine, saved.folder], ["Reviewer", "Tests", "codex", "src/lib"]);

  // Edit: a new role and a model.
  await click(async () => (await teamRow("Reviewer")).$('button[aria-label="Edit"]'), "Edit");
  const nameField = await (await editor()).$('input[name="name"]');
  await waitUntil(browser, async () => (await nameField.getValue()) === "Reviewer", "the editor did not fill in the teammate");
  await typeInto(async () => (await editor()).$('input[name="role"]'), "Review");
  await typeInto(async () => (await editor()).$('input[name="model"]'), "gpt-5");
  await click(async () => (await editor()).$("button=Save"), "Save");
  await waitUntil(browser, () => gone(".tm-editor"), "the editor stayed open after Save");
  await waitUntil(browser, async () => (await textOf(await (await teamRow("Reviewer")).$(".tm-sub"))) === "Review · Codex CLI · gpt-5 · in src/lib", "the edit is not shown");

  // A second teammate may not take the name in another letter case: the back end refuses it and
  // the refusal shows under the name.
  await click(() => browser.$('.tm-view button[aria-label="New Teammate"]'), "the New Teammate button");
  await typeInto(async () => (await editor()).$('input[name="name"]'), "reviewer");
  await click(async () => (await editor()).$("button=Create"), "Create");
  assert.match(await fieldError("name"), /a teammate named reviewer already exists/);
  // A name over the limit is refused while typing, before anything is sent.
  await typeInto(async () => (await editor()).$('input[name="name"]'), "ab".repeat(21));
  assert.equal(await fieldError("name"), "The name is longer than 40 characters");
  await click(async () => (await editor()).$("button=Cancel"), "Cancel");
  await waitUntil(browser, () => gone(".tm-editor"), "the editor stayed open after Cancel");
  assert.equal((await roster()).length, 1);
});

test("a memory note for the teammate shows in the preview, and both are deleted", async () => {
  const [teammate] = await roster();
  await showSideView(browser, "Memory");
  await click(() => browser.$('.mm-view button[aria-label="Add Note"]'), "Add Note");
  await choose('.mm-form select[name="target"]', `agent:${teammate.id}`);
  await choose('.mm-form select[name="kind"]', "verified");
  await typeInto(() => browser.$('.mm-form textarea[name="text"]'), "Run the unit tests before a review.");
  await click(async () => (await browser.$(".mm-form")).$("button=Add Note"), "Add Note in the form");

  const group = await browser.$(`.mm-view [data-memory-group="agent:${teammate.id}"]`);
  await group.waitForExist({ timeout: 15000, timeoutMsg: "the note's group is not listed" });
  assert.match(await textOf(group), /Teammate: Reviewer/);
  assert.match(await textOf(group), /Run the unit tests before a review\./);

  // Without a teammate the preview has nothing; for the teammate it holds the note.
  const summary = ".mm-view [data-preview-summary]";
  await waitUntil(browser, async () => (await textAt(summary))?.startsWith("New agents get no memory"), "the preview is not empty without a teammate");
  await choose('.mm-view select[name="previewTeammate"]', String(teammate.id));
  await waitUntil(browser, async () => (await textAt(".mm-view [data-preview-text]")) !== null, "no preview text for the teammate");
  assert.match(await textAt(".mm-view [data-preview-text]"), /Verified:\n- \[teammate\] Run the unit tests before a review\./);
  assert.match(await textAt(summary), /^1 note, \d+ of 6000 characters$/);

  // Switched off, the note leaves the preview but stays listed.
  const noteSelector = `.mm-view [data-memory-group="agent:${teammate.id}"] .mm-entry`;
  await click(() => browser.$(`${noteSelector} input[type="checkbox"]`), "the note's switch");
  await waitUntil(browser, async () => (await textAt(summary))?.startsWith("New agents get no memory"), "a switched-off note is still in the preview");
  assert.equal(await (await browser.$(noteSelector)).getAttribute("class"), "mm-entry disabled");

  // Deleting the note asks first.
  await click(() => browser.$(`${noteSelector} button[aria-label="Delete"]`), "Delete note");
  await answerDialog(browser, "Delete");
  await waitUntil(browser, () => gone(`.mm-view [data-memory-group="agent:${teammate.id}"]`), "the deleted note is still listed");

  // Deleting the teammate asks first and takes it off the list.
  await showSideView(browser, "Team");
  await click(async () => (await teamRow("Reviewer")).$('button[aria-label="Delete"]'), "Delete teammate");
  await answerDialog(browser, "Delete");
  await waitUntil(browser, () => gone('.tm-view .tm-item[data-name="Reviewer"]'), "the deleted teammate is still listed");
  assert.deepEqual(await roster(), []);
});

test("a note for the open folder is refused without text, then kept under the folder and given to every agent", async () => {
  folder = mkdtempSync(join(tmpdir(), "zolt-memory-"));
  await openFolder(browser, folder);
  await showSideView(browser, "Memory");
  await click(() => browser.$('.mm-view button[aria-label="Add Note"]'), "Add Note");
  await click(async () => (await browser.$(".mm-form")).$("button=Add Note"), "Add Note without text");
  await waitUntil(browser, async () => (await textAt('.mm-form [data-error-for="text"]')) !== null, "an empty note was not refused");
  assert.equal(await textAt('.mm-form [data-error-for="text"]'), "a memory entry needs some text");

  await typeInto(() => browser.$('.mm-form textarea[name="text"]'), "Use tabs");
  await click(async () => (await browser.$(".mm-form")).$("button=Add Note"), "Add Note");
  const group = await browser.$('.mm-view [data-memory-group="workspace"]');
  await group.waitForExist({ timeout: 15000, timeoutMsg: "the folder's note is not listed" });
  assert.match(await textOf(group), /This folder/);
  await choose('.mm-view select[name="previewTeammate"]', "");
  await waitUntil(browser, async () => (await textAt(".mm-view [data-preview-text]"))?.endsWith("Notes:\n- [folder] Use tabs"), "the folder's note is not in the preview");
  const listing = await pageInvoke(browser, "memory_list", {});
  assert.equal(listing.value.folder, folder);
  assert.deepEqual(listing.value.entries.map((e) => [e.scope, e.text]), [["workspace", "Use tabs"]]);
});
