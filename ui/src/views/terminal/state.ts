// What each session pane knows of its terminal, for the tab's running dot and the close question.
import { create } from "zustand";

export interface PaneSession {
  sessionId: number | null;
  state: "starting" | "running" | "exited" | "disconnected";
  exitCode: number | null;
}

export const usePaneSessions = create<{ panes: Record<string, PaneSession> }>(() => ({ panes: {} }));

// Which view last published each pane's session. A pane's view can be mounted anew (its pane moved
// to another group) before the old one is let go; the old one's farewell must not wipe the new
// one's record, or the pane would show "starting" for good.
const publishers = new Map<string, object>();

export function setPaneSession(paneId: string, session: PaneSession | null, publisher?: object): void {
  if (!session && publisher && publishers.has(paneId) && publishers.get(paneId) !== publisher) return;
  if (session && publisher) publishers.set(paneId, publisher);
  else publishers.delete(paneId);
  usePaneSessions.setState((s) => {
    const panes = { ...s.panes };
    if (session) panes[paneId] = session;
    else delete panes[paneId];
    return { panes };
  });
}

// True while the pane's process runs (the green dot on its tab).
export function usePaneRunning(paneId: string): boolean {
  return usePaneSessions((s) => s.panes[paneId]?.state === "running");
}
