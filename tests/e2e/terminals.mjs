// Steps shared by the terminal-pane tests and the front-end bench: opening many shells, reading a
// pane's rows, closing every terminal pane, and counting the page's WebGL contexts.
import { pageInvoke } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function runningPaneCount(browser) {
  return browser.execute(() => document.querySelectorAll('.zv-session[data-state="running"] .zv-terminal').length);
}

// Opens `count` more shells with the top bar's button, each once the last is running.
export async function openTerminals(browser, count) {
  const button = await browser.$('button[aria-label="New Terminal"]');
  for (let i = 0; i < count; i++) {
    const before = await runningPaneCount(browser);
    await button.click();
    await browser.waitUntil(async () => (await runningPaneCount(browser)) > before, {
      timeout: 20000,
      interval: 50,
      timeoutMsg: `terminal ${before + 1} did not start`,
    });
  }
}

export async function paneSessionIds(browser) {
  return browser.execute(() => [...document.querySelectorAll(".zv-terminal[data-session-id]")].map((t) => Number(t.dataset.sessionId)));
}

// The session ids the panes of a saved layout hold (the text `workspace_session_load` answers; none
// before anything is saved).
export function savedSessionIds(value) {
  const ids = [];
  const walk = (node) => {
    if (!node || typeof node !== "object") return;
    if (node.params?.sessionId != null) ids.push(Number(node.params.sessionId));
    Object.values(node).forEach(walk);
  };
  if (typeof value === "string") walk(JSON.parse(value));
  return ids;
}

// The rows a pane shows, each trimmed (a hidden pane has none): those the DOM renderer or the light
// screen draws in the pane's shadow tree, or a WebGL screen's from its emulator.
export async function paneRows(browser, id) {
  return browser.execute((id) => {
    const pane = document.querySelector(`.zv-terminal[data-session-id="${id}"]`);
    if (pane?.dataset.renderer === "webgl") return (window.__zoltAutomation.screenRows(id) ?? []).map((r) => r.trim());
    return [...(pane?.shadowRoot?.querySelectorAll(".xterm-rows > div, .zv-light-rows > div") ?? [])].map((r) => r.textContent.replace(/\u00a0/g, " ").trim());
  }, id);
}

// Types into a terminal through the back end, the way the pane sends keys (the test driver drops
// doubled letters).
export async function typeInto(browser, id, text) {
  const sent = await pageInvoke(browser, "terminal_write", { id, data: text });
  if (!sent.ok) throw new Error(`could not write to terminal ${id}: ${JSON.stringify(sent.value)}`);
}

// Clicks a pane's light screen (the back end's screen drawn in plain rows), as a user would to work
// in it. It lies inside the pane's shadow tree, where the driver's own click cannot aim.
export async function clickLightScreen(browser, id) {
  await browser.execute((id) => {
    const target = document.querySelector(`.zv-terminal[data-session-id="${id}"]`).shadowRoot.querySelector(".zv-light");
    for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) {
      const init = { bubbles: true, composed: true, button: 0 };
      target.dispatchEvent(type.startsWith("pointer") ? new PointerEvent(type, init) : new MouseEvent(type, init));
    }
  }, id);
}

// Ends every terminal shown in a pane and closes the panes (ended shells close without a question).
// A pane shows its end once the output read before it has been drawn: after twenty floods, on two busy
// processors, the last ones took up to a minute, their programs long gone, and more than 90 s with the
// program built with the sanitizer (as the test command runs it).
export async function closeAllTerminals(browser) {
  const ids = await paneSessionIds(browser);
  for (const id of ids) await pageInvoke(browser, "terminal_kill", { id });
  await browser.waitUntil(async () => (await runningPaneCount(browser)) === 0, {
    timeout: 180000,
    interval: 100,
    timeoutMsg: "the terminals did not end",
  });
  for (let round = 0; round < 200; round++) {
    const left = await browser.execute(() => {
      const close = document.querySelector(".tab.type-session .tab-close");
      close?.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      return document.querySelectorAll(".tab.type-session").length;
    });
    if (left === 0) break;
    await sleep(50);
  }
  for (const id of ids) await pageInvoke(browser, "terminal_remove", { id });
  const stayed = await paneSessionIds(browser);
  if (stayed.length) throw new Error(`terminal panes ${stayed.join(", ")} did not close`);
}

// From now on, records every WebGL context the page creates.
export async function watchWebglContexts(browser) {
  await browser.execute(() => {
    if (window.__zvGl) return;
    window.__zvGl = [];
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      const context = original.call(this, type, ...rest);
      if (context && (type === "webgl2" || type === "webgl") && !window.__zvGl.includes(context)) window.__zvGl.push(context);
      return context;
    };
  });
}

// {created, live}: contexts made since watching began, and those not yet lost.
export async function webglContexts(browser) {
  return browser.execute(() => ({
    created: window.__zvGl?.length ?? 0,
    live: (window.__zvGl ?? []).filter((gl) => !gl.isContextLost()).length,
  }));
}
