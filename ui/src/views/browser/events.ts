// The broadcast events of the Browser panes: what each page does ("browser-event"), finished
// downloads ("browser-download") and the page logs ("preview-event"); and file changes, which mark
// pages an agent was asked to fix for a reload once its turn ends.

import { api } from "../../api";
import type { BrowserDownload, BrowserEvent, PreviewEvent } from "../../api/browser_types";
import { bridgePresent, listen } from "../../bridge";
import { useAgentActivity } from "../../agents/monitor";
import { findPanel } from "../../layout/dock";
import { openPane } from "../../layout/open_pane";
import { closeMenu } from "../../ui/menu";
import { notify } from "../../ui/notify";
import { hostTitle } from "./address";
import { queueRecord, updatePane, useBrowser } from "./store";

export const BROWSER_PANE = "browser";
// A page whose process keeps ending is made again this many times.
export const MAX_REMAKES = 3;

export const blockedText = (url: string) => `A page tried to open ${url} by itself. ZOLTMIRVA blocked that popup.`;

export function downloadText(download: BrowserDownload): { kind: "warning" | "info"; text: string } {
  const path = download.path ?? "";
  const cut = path.lastIndexOf("/");
  const file = (cut >= 0 ? path.slice(cut + 1) : path) || "The file";
  if (download.error) return { kind: "warning", text: `${file} was not downloaded: ${download.error}` };
  const folder = cut > 0 ? path.slice(0, cut) : "/";
  return { kind: "info", text: `Downloaded ${file} to ${folder}. “Agents: Attach Latest Download” gives it to an agent.` };
}

// A chord pressed inside a page comes back here: it is replayed as a key press of the window, and
// when its command moved the focus into the interface, the keyboard comes back to the main page.
function replayKey(event: Extract<BrowserEvent, { kind: "key" }>): void {
  const before = document.activeElement;
  const init: KeyboardEventInit = {
    code: event.code,
    key: "",
    ctrlKey: !!event.ctrl,
    shiftKey: !!event.shift,
    altKey: !!event.alt,
    bubbles: true,
    cancelable: true,
  };
  document.body.dispatchEvent(new KeyboardEvent("keydown", init));
  document.body.dispatchEvent(new KeyboardEvent("keyup", init));
  requestAnimationFrame(() => {
    const now = document.activeElement;
    if (now && now !== before && now !== document.body) void api.browser.browser_focus({ pane: null }).catch(() => {});
  });
}

function onFocus(pane: string, focused: boolean): void {
  if (!focused) {
    useBrowser.setState((s) => (s.focused === pane ? { focused: null } : s));
    return;
  }
  useBrowser.setState({ focused: pane });
  // A click into the page does not reach the interface: menus open there close as on any click outside.
  closeMenu();
  document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
  document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
  findPanel(pane)?.api.setActive();
}

// A page that opened a new tab: a new Browser pane beside it, in the same profile.
function openFromPage(pane: string, url: string): void {
  const panel = findPanel(pane);
  const params = (panel?.params ?? {}) as { profile?: string; agent?: unknown };
  panel?.api.setActive();
  openPane({
    type: BROWSER_PANE,
    title: hostTitle(url),
    params: { url, ...(params.profile === "agents" ? { profile: "agents" } : {}), ...(params.agent ? { agent: params.agent } : {}) },
    placement: "tab",
  });
}

export function onBrowserEvent(event: BrowserEvent): void {
  if (!event || typeof event.pane !== "string") return;
  const { pane } = event;
  switch (event.kind) {
    case "url":
      updatePane(pane, { url: event.url ?? "" });
      break;
    case "title":
      updatePane(pane, { title: event.title ?? "" });
      break;
    case "loading":
      updatePane(pane, event.loading ? { loading: true } : { loading: false, ...(event.url ? { url: event.url } : {}) });
      break;
    case "history":
      updatePane(pane, { back: !!event.back, forward: !!event.forward });
      break;
    case "focus":
      onFocus(pane, !!event.focused);
      break;
    case "key":
      replayKey(event);
      break;
    case "open":
      openFromPage(pane, event.url);
      break;
    case "blocked":
      notify("warning", blockedText(event.url));
      break;
    case "gone":
      // Only panes this page shows are made again; the pane decides by the count.
      if (findPanel(pane)) updatePane(pane, (v) => ({ gone: v.gone + 1, loading: false }));
      break;
    default:
      break;
  }
}

// Changes only inside a `.zolt` or `.git` folder are the program's and git's own, not an agent's fix.
export function isFixChange(paths: unknown): boolean {
  if (!Array.isArray(paths) || !paths.length) return false;
  return paths.some((p) => typeof p === "string" && !/(^|\/)\.(zolt|git)(\/|$)/.test(p));
}

function onFilesChanged(payload: { paths?: unknown; overflow?: boolean } | null): void {
  if (!payload || !(payload.overflow || isFixChange(payload.paths))) return;
  const panes = useBrowser.getState().panes;
  for (const [pane, view] of Object.entries(panes)) if (view.fixBy && !view.changed) updatePane(pane, { changed: true });
}

// When the agent that was asked for a fix stops working and files changed meanwhile, its page reloads.
function watchAgentTurns(): void {
  useAgentActivity.subscribe((state, previous) => {
    for (const [pane, view] of Object.entries(useBrowser.getState().panes)) {
      if (!view.fixBy || !view.changed) continue;
      const was = previous.states[view.fixBy];
      const now = state.states[view.fixBy];
      if (was !== "working" || now === "working") continue;
      updatePane(pane, { changed: false, fixBy: null });
      void api.browser.browser_go({ pane, action: "reload" }).catch(() => {});
    }
  });
}

let started = false;

export function startBrowserListeners(): void {
  if (started || !bridgePresent()) return;
  started = true;
  void listen<BrowserEvent>("browser-event", onBrowserEvent).catch(() => {});
  void listen<BrowserDownload>("browser-download", (download) => {
    if (!download) return;
    const { kind, text } = downloadText(download);
    notify(kind, text, 8000);
  }).catch(() => {});
  void listen<PreviewEvent>("preview-event", queueRecord).catch(() => {});
  void listen<{ paths?: unknown; overflow?: boolean }>("fs-changed", onFilesChanged).catch(() => {});
  watchAgentTurns();
}
