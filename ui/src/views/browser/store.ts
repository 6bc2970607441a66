// What the page knows of each Browser pane: its address, title, loading state and history as the
// pane's events report them, its page problems, how often its page went away, and what an agent was
// asked to fix there.

import { create } from "zustand";
import { applyRecord, EMPTY_PROBLEMS, type PageProblems } from "./problems";
import type { PreviewEvent } from "../../api/browser_types";

export interface PaneView {
  url: string;
  title: string;
  loading: boolean;
  back: boolean;
  forward: boolean;
  problems: PageProblems;
  // How many times the page's process ended; past three the pane stops making it again.
  gone: number;
  // Bumped each time the native view is made again, so the pane opens it anew.
  generation: number;
  // Set after the page's problems or picture went to an agent: its session, and whether files
  // changed since (the page is then reloaded when that agent's turn ends).
  fixBy: string | null;
  changed: boolean;
}

export const EMPTY_VIEW: PaneView = {
  url: "",
  title: "",
  loading: false,
  back: false,
  forward: false,
  problems: EMPTY_PROBLEMS,
  gone: 0,
  generation: 0,
  fixBy: null,
  changed: false,
};

interface BrowserState {
  panes: Record<string, PaneView>;
  // The pane whose native view has the keyboard, as its focus events say.
  focused: string | null;
}

export const useBrowser = create<BrowserState>(() => ({ panes: {}, focused: null }));

export function paneView(pane: string): PaneView {
  return useBrowser.getState().panes[pane] ?? EMPTY_VIEW;
}

export function updatePane(pane: string, change: Partial<PaneView> | ((view: PaneView) => Partial<PaneView>)): void {
  useBrowser.setState((s) => {
    const view = s.panes[pane] ?? EMPTY_VIEW;
    const next = typeof change === "function" ? change(view) : change;
    return { panes: { ...s.panes, [pane]: { ...view, ...next } } };
  });
}

export function forgetPane(pane: string): void {
  useBrowser.setState((s) => {
    if (!(pane in s.panes)) return s;
    const panes = { ...s.panes };
    delete panes[pane];
    return { panes, focused: s.focused === pane ? null : s.focused };
  });
}

// Page-log records arrive in bursts; they wait here and are applied together every 16 ms.
export const APPLY_PROBLEMS_MS = 16;
let queued: PreviewEvent[] = [];
let applyTimer: ReturnType<typeof setTimeout> | null = null;

export function applyQueuedRecords(): void {
  applyTimer = null;
  const records = queued;
  queued = [];
  if (!records.length) return;
  useBrowser.setState((s) => {
    const panes = { ...s.panes };
    for (const record of records) {
      // Records of panes this page does not show (closed meanwhile) are dropped.
      const view = panes[record.pane];
      if (!view) continue;
      const problems: PageProblems = applyRecord(view.problems, record);
      if (problems !== view.problems) panes[record.pane] = { ...view, problems };
    }
    return { panes };
  });
}

export function queueRecord(record: PreviewEvent): void {
  if (!record || typeof record.pane !== "string" || typeof record.method !== "string") return;
  queued.push(record);
  if (applyTimer === null) applyTimer = setTimeout(applyQueuedRecords, APPLY_PROBLEMS_MS);
}
