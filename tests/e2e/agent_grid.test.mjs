// e2e-screen: 1920x1080
// e2e-file-timeout-ms: 600000
// Twelve and then twenty fake agents tidied into a grid, at 1920x1080, 1366x768 and 125 % zoom: each
// agent's terminal is as many rows and columns as the aims say, every pane lies inside the canvas
// with nothing over it, and every pane's composer takes a message (typed, queued, sent now) that
// reaches its agent. The agents launched one by one have names of their own; in the light theme the
// composer is light too, and its buttons look off while they cannot act.
// e2e-cost-s: 56
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { pageInvoke, startProgram, waitForPage, withTimeout } from "./harness.mjs";
import { openFolder, panesFollowCanvas, setField, trustFolder, waitUntil } from "./views.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, "..", "fixtures", "agents");
// Kept outside the source tree, for looking at after a run.
const shots = join(tmpdir(), "zolt-e2e-screenshots", "agent_grid");

let scratch;
let dataDir;
let program;
let browser;
let inputLog;

const waitFor = (fn, what, timeout) => waitUntil(browser, fn, what, timeout);

before(async () => {
  scratch = realpathSync(mkdtempSync(join(tmpdir(), "zolt-grid-")));
  dataDir = join(scratch, "data");
  const project = join(scratch, "project");
  mkdirSync(project);
  writeFileSync(join(project, "notes.txt"), "notes\n");
  cpSync(join(fixtures, "home-signed-in"), join(scratch, "home"), { recursive: true });
  process.env.HOME = join(scratch, "home");
  process.env.PATH = `${join(fixtures, "pty-bin")}:/usr/local/bin:/usr/bin:/bin`;
  inputLog = join(scratch, "input.log");
  process.env.FAKE_AGENT_INPUT_LOG = inputLog;
  for (const name of Object.keys(process.env)) {
    if (/^(OPENAI|ANTHROPIC|GEMINI|GOOGLE)_/.test(name) || name.endsWith("_API_KEY")) delete process.env[name];
  }
  program = await startProgram({ dataDir });
  await waitForPage(program.browser);
  for (const [key, value] of [
    ["agents.claudeView", "terminal"],
    ["workbench.theme", "zolt-light"],
  ]) {
    const set = await pageInvoke(program.browser, "settings_set_user", { key, value });
    assert.ok(set.ok, JSON.stringify(set.value));
  }
  await program.stop();
  program = await startProgram({ dataDir });
  browser = program.browser;
  await waitForPage(browser);
  await withTimeout(browser.setWindowSize(1920, 1080), 10000, "sizing the window");
  await waitFor(() => browser.execute(() => window.innerWidth >= 1900 && window.innerHeight >= 1000), "the window did not take 1920x1080");
  await openFolder(browser, project);
  await trustFolder(browser);
});

after(async () => {
  await program?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function shot(name) {
  mkdirSync(shots, { recursive: true });
  await browser.saveScreenshot(join(shots, name));
}

const received = () => (existsSync(inputLog) ? readFileSync(inputLog, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l).text) : []);

// The agent panes as the page lays them out: pane id, session id, and whether the pane, its header
// line and its composer's buttons lie inside the canvas with nothing over them.
const panes = () =>
  browser.execute(() => {
    const canvas = document.querySelector(".canvas").getBoundingClientRect();
    const inCanvas = (r) => r.left >= canvas.left - 1 && r.right <= canvas.right + 1 && r.top >= canvas.top - 1 && r.bottom <= canvas.bottom + 1;
    const uncovered = (el, root) => {
      const r = el.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) return false;
      const points = [
        [r.left + 3, r.top + 3],
        [r.right - 3, r.top + 3],
        [r.left + 3, r.bottom - 3],
        [r.right - 3, r.bottom - 3],
        [(r.left + r.right) / 2, (r.top + r.bottom) / 2],
      ];
      return points.every(([x, y]) => {
        const hit = document.elementFromPoint(x, y);
        return !!hit && (root ?? el).contains(hit);
      });
    };
    return [...document.querySelectorAll('.zv-session[data-kind="agent"]')].map((pane) => {
      const body = pane.closest(".pane-body[data-pane-id]");
      const paneId = body?.dataset.paneId;
      // A pane that stays mounted is drawn over its group, not inside it: its tab says which it is.
      const group = document.querySelector(`.tab[data-pane-id="${paneId}"]`)?.closest(".dv-groupview");
      const header = group?.querySelector(".dv-tabs-and-actions-container");
      const terminal = pane.querySelector(".zv-terminal");
      const queue = pane.querySelector('[data-composer] [data-action="queue-message"]');
      const input = pane.querySelector("[data-composer] [data-composer-input]");
      return {
        paneId,
        sessionId: Number(terminal?.dataset.sessionId ?? 0),
        title: group?.querySelector(".dv-active-tab .tab-title")?.textContent ?? null,
        inside: !!body && inCanvas(body.getBoundingClientRect()) && !!group && inCanvas(group.getBoundingClientRect()),
        terminalShown: !!terminal && uncovered(terminal),
        headerShown: !!header && uncovered(header, group),
        inputShown: !!input && uncovered(input),
        queueShown: !!queue && uncovered(queue),
        headerLines: header ? Math.round(header.getBoundingClientRect().height) : 0,
      };
    });
  });

// Each agent terminal's size as its program sees it (the pty's rows and columns).
async function ptySizes() {
  const list = (await pageInvoke(browser, "terminal_list", {})).value ?? [];
  return new Map(list.filter((t) => t.agentId && t.running).map((t) => [Number(t.id), { rows: t.rows, cols: t.cols }]));
}

async function launch(count) {
  for (let i = 0; i < count; i++) {
    const before = (await panes()).length;
    await waitFor(
      () => browser.execute(() => window.__zoltAutomation.runCommand("zolt.agent.launch.claude")),
      "the launch command for the fake Claude Code is never offered",
    );
    await waitFor(async () => (await panes()).length > before, `agent ${before + 1} did not open`, 20000);
  }
  await waitFor(async () => {
    const all = await panes();
    const sizes = await ptySizes();
    return all.every((p) => p.sessionId > 0 && sizes.has(p.sessionId));
  }, "the agents did not all start", 60000);
  assert.ok(await browser.execute(() => window.__zoltAutomation.runCommand("zolt.layout.tidy")), "no tidy");
  await waitFor(() => browser.execute(() => document.querySelectorAll(".toast").length > 0), "the tidy said nothing");
}

// Toasts (the tidy's with its Undo, an agent waiting for the user) lie over the last pane's corner
// until the user dismisses them.
async function dismissToasts() {
  await waitFor(
    () =>
      browser.execute(() => {
        for (const b of document.querySelectorAll('.toast [aria-label="Dismiss"]')) b.click();
        return document.querySelectorAll(".toast").length === 0;
      }),
    "the toasts did not go",
  );
}

// The window and zoom as the zoom commands set them, then the grid once it follows the new canvas.
async function sizeWindow(width, height, zoom) {
  assert.ok((await pageInvoke(browser, "window_set_zoom", { level: Math.log(zoom) / Math.log(1.2) })).ok);
  await withTimeout(browser.setWindowSize(width, height), 10000, "sizing the window");
  await waitFor(async () => {
    const inner = await browser.execute(() => [window.innerWidth, window.innerHeight]);
    return Math.abs(inner[0] * zoom - width) <= 80 && Math.abs(inner[1] * zoom - height) <= 120 && (await panesFollowCanvas(browser));
  }, `the window did not become ${width}x${height} at ${zoom * 100} %`);
}

// Every pane in view and every terminal at least `aim` rows and columns, once the terminals have taken
// the sizes their panes give them.
async function checkGrid(count, aim, what) {
  let last = null;
  await dismissToasts();
  await waitFor(
    async () => {
      const all = await panes();
      const sizes = await ptySizes();
      last = all.map((p) => ({ ...p, ...(sizes.get(p.sessionId) ?? {}) }));
      return (
        last.length === count &&
        last.every((p) => p.inside && p.terminalShown && p.headerShown && p.inputShown && p.queueShown && p.rows >= aim.rows && p.cols >= aim.cols)
      );
    },
    () => `${what}: ${JSON.stringify(last)}`,
    30000,
  );
  const rows = last.map((p) => p.rows);
  const cols = last.map((p) => p.cols);
  console.log(`${what}: ${count} agents, terminals ${Math.min(...rows)}-${Math.max(...rows)} rows x ${Math.min(...cols)}-${Math.max(...cols)} columns`);
  return last;
}

// Every pane's composer: a message typed and queued, then one typed and sent at once, reach the agent.
// Send Now types only at the agent's prompt, so it follows once the queued message has gone in.
//
// A terminal of fewer than five rows cannot show the fake agent's prompt (its input box and footer),
// so nothing is typed for it, as for a real agent: there the messages are queued only, and must
// reach their agents once the window is large again (`late`).
const late = [];
async function everyComposerWorks(all, mark) {
  // The fake agent needs a few rows beside the unfolded composer to show its prompt; a pane laid out
  // one row short of that in one run and not in the next must not turn the test (its messages then
  // queue, and are checked once the window is large again).
  const roomy = all.every((p) => p.rows >= 6);
  for (const [action, kind] of [
    ["queue-message", "queued"],
    ["send-message-now", "sent"],
  ]) {
    if (!roomy && kind === "sent") break;
    const expected = [];
    for (const pane of all) {
      if (pane === all[all.length - 1]) await dismissToasts();
      const root = `.pane-body[data-pane-id="${pane.paneId}"] [data-composer]`;
      const text = `${mark} ${kind} to ${pane.sessionId}`;
      // Typed (again, should the pane have been laid out anew meanwhile) and clicked where a user's
      // click lands, once nothing lies over the button's middle (the driver's own clicks miss at a
      // zoom other than 100 %).
      await waitFor(
        () =>
          browser.execute((r, action, text) => {
            const input = document.querySelector(`${r} [data-composer-input]`);
            if (input && input.value !== text) {
              Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(input, text);
              input.dispatchEvent(new Event("input", { bubbles: true }));
              return false;
            }
            const button = document.querySelector(`${r} [data-action="${action}"]`);
            const box = button?.getBoundingClientRect();
            const hit = box ? document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) : null;
            if (!hit || !button.contains(hit) || button.disabled) return false;
            button.click();
            return true;
          }, root, action, text),
        async () =>
          `${mark}: the ${action} button of pane ${pane.paneId} cannot be clicked: ${await browser.execute((r, action) => {
            const button = document.querySelector(`${r} [data-action="${action}"]`);
            const box = button?.getBoundingClientRect();
            const hit = box ? document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) : null;
            return JSON.stringify({ box, disabled: button?.disabled, hit: hit?.outerHTML.slice(0, 200), composer: document.querySelector(r)?.outerHTML.length, folded: document.querySelector(r)?.dataset.folded, value: document.querySelector(`${r} [data-composer-input]`)?.value });
          }, root, action)}`,
      );
      expected.push(text);
    }
    if (!roomy) {
      // Taken by the queue: each pane lists its message as stored by the back end, or its agent
      // already has it (a pane just big enough for the prompt sends it at once).
      await waitFor(
        async () => {
          const pending = await browser.execute(
            (ids) => ids.map((id) => [...document.querySelectorAll(`.pane-body[data-pane-id="${id}"] [data-list="queue"] > li[data-state="pending"]`)].some((li) => Number(li.dataset.messageId) > 0)),
            all.map((p) => p.paneId),
          );
          const got = received();
          return pending.every((queued, i) => queued || got.includes(expected[i]));
        },
        `${mark}: not every queue took its message`,
      );
      late.push(...expected);
      return;
    }
    await waitFor(
      () => expected.every((t) => received().includes(t)),
      () => `${mark}: ${kind} messages that did not reach their agents: ${JSON.stringify(expected.filter((t) => !received().includes(t)))}`,
      60000,
    );
    // Each box is empty again, its pane's composer folded to one line.
    await waitFor(
      () => browser.execute((ids) => ids.every((id) => document.querySelector(`.pane-body[data-pane-id="${id}"] [data-composer]`)?.dataset.folded === ""), all.map((p) => p.paneId)),
      `${mark}: composers did not fold again after ${kind} messages`,
    );
  }
}

const SIZES = [
  [1920, 1080, 1],
  [1366, 768, 1],
  [1366, 768, 1.25],
];

// The aims per window for each count of agents; a window without an aim of its own has every pane in
// view with a few rows.
const AIMS = {
  12: { "1920x1080@1": { rows: 12, cols: 40 }, "1366x768@1": { rows: 6, cols: 20 } },
  20: { "1920x1080@1": { rows: 8, cols: 32 } },
};
const LEAST = { rows: 3, cols: 12 };

for (const count of [12, 20]) {
  test(`${count} agents in a grid: every terminal big enough and every pane in view, its composer working, at every size`, async () => {
    await launch(count - (await panes()).length);
    for (const [width, height, zoom] of SIZES) {
      await sizeWindow(width, height, zoom);
      const key = `${width}x${height}@${zoom}`;
      const all = await checkGrid(count, AIMS[count][key] ?? LEAST, `${count} agents at ${width}x${height}, ${zoom * 100} %`);
      await shot(`${count}-agents-${width}x${height}-${Math.round(zoom * 100)}.png`);
      await everyComposerWorks(all, `${count}@${key}`);
    }
    await sizeWindow(1920, 1080, 1);
    await waitFor(
      () => late.every((t) => received().includes(t)),
      () => `messages queued in panes too small for the agent's prompt never reached their agents: ${JSON.stringify(late.filter((t) => !received().includes(t)))}`,
      60000,
    );
  });
}

test("agents launched one by one are told apart by their names", async () => {
  const titles = (await panes()).map((p) => p.title);
  assert.equal(new Set(titles).size, titles.length, `names given twice: ${JSON.stringify(titles)}`);
  assert.ok(titles.includes("Claude Code") && titles.includes("Claude Code 5") && titles.includes("Claude Code 20"), JSON.stringify(titles));
  const roster = await browser.execute(() => [...document.querySelectorAll('.zv-activity [data-list="agents"] li .zv-link')].map((b) => b.textContent));
  assert.equal(new Set(roster).size, roster.length, `the roster names agents twice: ${JSON.stringify(roster)}`);
});

// The relative luminance of a CSS colour "rgb(r, g, b)".
const luminance = (css) => {
  const [r, g, b] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
};

test("in the light theme the composer is light, and Queue and Send Now look off while they cannot act", async () => {
  const [pane] = await panes();
  const root = `.pane-body[data-pane-id="${pane.paneId}"] [data-composer]`;
  await setField(browser, `${root} [data-composer-input]`, "");
  const look = await browser.execute((r) => {
    const style = (el) => getComputedStyle(el);
    const composer = document.querySelector(r);
    const input = composer.querySelector("[data-composer-input]");
    const queue = composer.querySelector('[data-action="queue-message"]');
    const send = composer.querySelector('[data-action="send-message-now"]');
    return {
      background: style(composer).backgroundColor,
      inputBackground: style(input).backgroundColor,
      inputText: style(input).color,
      disabled: [queue.disabled, send.disabled],
      opacity: [style(queue).opacity, style(send).opacity].map(Number),
      cursor: [style(queue).cursor, style(send).cursor],
    };
  }, root);
  assert.ok(luminance(look.background) > 0.8, `composer background ${look.background}`);
  assert.ok(luminance(look.inputBackground) > 0.8, `message box background ${look.inputBackground}`);
  assert.ok(luminance(look.inputText) < 0.4, `message box text ${look.inputText}`);
  assert.deepEqual(look.disabled, [true, true]);
  assert.ok(look.opacity.every((o) => o < 0.6), `disabled buttons' opacity ${look.opacity}`);
  assert.ok(look.cursor.every((c) => c !== "pointer"), `disabled buttons' cursor ${look.cursor}`);
  await setField(browser, `${root} [data-composer-input]`, "ready");
  const enabled = await browser.execute((r) => [...document.querySelectorAll(`${r} .zc-action`)].map((b) => [b.disabled, Number(getComputedStyle(b).opacity), getComputedStyle(b).cursor]), root);
  assert.deepEqual(enabled, [
    [false, 1, "pointer"],
    [false, 1, "pointer"],
  ]);
  await setField(browser, `${root} [data-composer-input]`, "");
});
