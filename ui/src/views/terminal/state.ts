// What each session pane knows of its terminal, for the tab's running dot and the close question.
import { create } from "zustand";

export interface PaneSession {
  sessionId: number | null;
  state: "starting" | "running" | "exited" | "disconnected";
  exitCode: number | null;
}

export const usePaneSessions = create<{ panes: Record<string, PaneSession> }>(() => ({ panes: {} }));

export function setPaneSession(paneId: string, session: PaneSession | null): void {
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
