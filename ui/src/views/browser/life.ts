// Making and ending a pane's native view. Once per page load, before the first view, the back end is
// reset (views left from an earlier load closed) and told which chords are the window's; a failed
// reset is tried again before the next view.

import { api } from "../../api";
import type { Placement } from "../../api/browser_types";
import { TERMINAL_APP_COMMANDS } from "../../commands/app_keys";
import { chordOfId, useCommandRegistry } from "../../commands/registry";
import { isWebAddress } from "./address";

export const FOCUS_ADDRESS_COMMAND = "zolt.browser.focusAddress";

// The window's own chords that a focused page hands back: the terminal's application keys without
// the debugger's, plus focusing the address bar.
export function appKeys(): string[] {
  const ids = [...TERMINAL_APP_COMMANDS].filter((id) => !id.startsWith("workbench.action.debug."));
  ids.push(FOCUS_ADDRESS_COMMAND);
  const keys = new Set<string>();
  for (const id of ids) {
    const chord = chordOfId(id);
    // Chords of two strokes and the Windows key cannot be told to the page's key handler.
    if (chord && !chord.includes(" ") && !chord.split("+").includes("meta")) keys.add(chord);
  }
  return [...keys].sort();
}

let reset: Promise<void> | null = null;
let sentKeys = "";

export function ensureReset(): Promise<void> {
  if (!reset) {
    const keys = appKeys();
    reset = api.browser.browser_reset({ keys }).then(
      () => {
        sentKeys = keys.join(" ");
      },
      (error: unknown) => {
        reset = null;
        throw error;
      },
    );
  }
  return reset;
}

// The chords change with the user's bindings; a page that was reset hears the new list.
let keysTimer: ReturnType<typeof setTimeout> | null = null;
useCommandRegistry.subscribe(() => {
  if (!reset || keysTimer !== null) return;
  keysTimer = setTimeout(() => {
    keysTimer = null;
    const keys = appKeys();
    if (keys.join(" ") === sentKeys) return;
    void api.browser.browser_app_keys({ keys }).then(
      () => {
        sentKeys = keys.join(" ");
      },
      () => {},
    );
  }, 200);
});

// Opens the pane's view in its profile and, when it has a web address, loads it.
// Opens on their way, so that a close never overtakes the open it follows.
const opening = new Map<string, Promise<void>>();

export function openView(pane: string, profile: "agents" | null, url: string, onReset?: () => void): Promise<void> {
  const run = (async () => {
    await ensureReset();
    onReset?.();
    await api.browser.browser_open({ pane, profile });
    if (isWebAddress(url)) await api.browser.browser_go({ pane, action: "navigate", url });
  })();
  opening.set(pane, run);
  const settled = () => {
    if (opening.get(pane) === run) opening.delete(pane);
  };
  run.then(settled, settled);
  return run;
}

// A pane's view is closed a moment after its element goes, unless the pane comes back meanwhile (a
// pane moved to another group is shown again at once). It is hidden at once: a page left drawn and
// holding the keyboard for that moment would swallow what the user types next.
const closing = new Map<string, ReturnType<typeof setTimeout>>();
const HIDDEN: Placement = { x: 0, y: 0, width: 0, height: 0, mode: "hidden", holes: [] };

export function closeViewSoon(pane: string, then: () => void): void {
  cancelClose(pane);
  void api.browser.browser_place({ pane, at: HIDDEN }).catch(() => {});
  closing.set(
    pane,
    setTimeout(() => {
      closing.delete(pane);
      then();
      const pending = opening.get(pane) ?? Promise.resolve();
      void pending
        .catch(() => {})
        .then(() => api.browser.browser_close({ pane }))
        .catch(() => {});
    }, 250),
  );
}

// Answers whether a close was waiting (the view is still there).
export function cancelClose(pane: string): boolean {
  const timer = closing.get(pane);
  if (timer === undefined) return false;
  clearTimeout(timer);
  closing.delete(pane);
  return true;
}
