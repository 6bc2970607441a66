// Launching one fake Claude Code from the status bar's launcher, as a user does, shared by the files that
// need an agent pane to work in.

import { withTimeout } from "./harness.mjs";
import { waitUntil } from "./views.mjs";

// The agent pane's composer.
export const agentComposer = '.zv-session[data-kind="agent"] [data-composer]';

// Clicks an element once it can be clicked; `what` names the step in a failure.
export async function clickWhenReady(browser, selector, what) {
  const el = await browser.$(selector);
  await el.waitForClickable({ timeout: 10000, timeoutMsg: `${what}: ${selector} cannot be clicked` });
  await withTimeout(el.click(), 10000, what);
}

// Launches one fake Claude Code, in the shared checkout or in a worktree of its own, and waits for the
// launcher to close.
export async function launchFakeClaude(browser, { isolation = "shared" } = {}) {
  const click = (selector, what) => clickWhenReady(browser, selector, what);
  await click('.status-bar [data-action="open-launcher"]', "opening the launcher");
  const launcher = await browser.$("[data-launcher]");
  await launcher.waitForDisplayed({ timeout: 10000 });
  const engines = () => browser.execute(() => [...document.querySelectorAll('[data-launcher] [data-slot="0"] select[data-field="engine"] option')].map((o) => o.value));
  await waitUntil(browser, async () => (await engines()).includes("claude"), "the launcher does not offer the fake Claude Code");
  await click('[data-launcher] [data-preset="solo"]', "choosing one agent");
  await (await launcher.$('[data-slot="0"] [data-field="engine"]')).selectByAttribute("value", "claude");
  if (isolation === "worktree") {
    await click('[data-launcher] [data-isolation="worktree"]', "choosing one git worktree per agent");
  } else {
    const shared = await launcher.$('[data-isolation="shared"]');
    if (await shared.isExisting()) await withTimeout(shared.click(), 10000, "choosing the shared checkout");
  }
  await click('[data-launcher] [data-action="launch"]', "launching");
  await launcher.waitForExist({ reverse: true, timeout: 10000 });
}

// The header line (the tab row's pane part) of the pane `paneSelector` finds: its state and the
// queue's switches (pause, interrupt, BRINDAXEL) are there.
export async function paneHeaderSelector(browser, paneSelector) {
  const id = await browser.execute((sel) => document.querySelector(sel)?.closest("[data-pane-id]")?.dataset.paneId ?? null, paneSelector);
  if (!id) throw new Error(`no pane ${paneSelector}`);
  return `[data-pane-header="${id}"]`;
}
