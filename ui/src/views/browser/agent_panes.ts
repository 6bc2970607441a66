// The Browser panes agents use: who uses each pane, what the agent is doing there, and whether the
// user has taken it back. Agents' requests for a pane ("agent-browser" of kind "open") are answered
// here by opening a pane in the agents' profile or handing over the one the agent had.

import { create } from "zustand";
import { api } from "../../api";
import type { AgentBrowserAnswerArgs, AgentBrowserEvent, AgentBrowserPane } from "../../api/agent_browser_types";
import { bridgePresent, errorMessage, listen } from "../../bridge";
import { dockApi, findPanel } from "../../layout/dock";
import { openPane } from "../../layout/open_pane";
import { hostTitle } from "./address";
import { BROWSER_PANE } from "./events";

export interface AgentUse {
  session: number | null;
  name: string;
  stopped: boolean;
  // What the agent is doing now, as its last action said.
  doing: string | null;
}

interface AgentPanesState {
  panes: Record<string, AgentUse>;
}

export const useAgentPanes = create<AgentPanesState>(() => ({ panes: {} }));

export const NO_PLACE_YET = "The ZOLTMIRVA window has no place for panes yet.";
export const COULD_NOT_OPEN = "The ZOLTMIRVA window could not open a Browser pane.";

function noteUse(pane: string, change: Partial<AgentUse>): void {
  useAgentPanes.setState((s) => {
    const was = s.panes[pane] ?? { session: null, name: "", stopped: false, doing: null };
    return { panes: { ...s.panes, [pane]: { ...was, ...change } } };
  });
}

export function agentUse(pane: string): AgentUse | undefined {
  return useAgentPanes.getState().panes[pane];
}

// What opening a pane for an agent needs of the window; the shell's own functions by default.
export interface OpenSurface {
  canvasReady(): boolean;
  paneExists(pane: string): boolean;
  bringForward(pane: string): void;
  sessionPane(session: number | null): string | null;
  openAgentPane(url: string, session: number | null, name: string, beside: string | null): string | null;
}

// Shown as the tab in its group, without taking the focus from where the user works.
function bringForward(pane: string): void {
  const panel = findPanel(pane);
  if (!panel) return;
  panel.group.model.openPanel(panel, { skipSetGroupActive: true });
}

function sessionPane(session: number | null): string | null {
  if (session == null) return null;
  for (const panel of dockApi()?.panels ?? []) {
    const params = (panel.params ?? {}) as { kind?: string; sessionId?: number | string | null };
    if (panel.api.component === "session" && params.sessionId != null && String(params.sessionId) === String(session)) {
      return panel.id;
    }
  }
  return null;
}

const shellSurface: OpenSurface = {
  canvasReady: () => dockApi() !== null,
  paneExists: (pane) => findPanel(pane) !== undefined,
  bringForward,
  sessionPane,
  openAgentPane: (url, session, name, beside) =>
    openPane({
      type: BROWSER_PANE,
      title: hostTitle(url),
      params: { url, profile: "agents", agent: { session, name } },
      placement: "right",
      inactive: true,
      ...(beside ? { beside } : {}),
    }),
};

// The answer to an agent's request for a pane.
export function answerOpen(event: Extract<AgentBrowserEvent, { kind: "open" }>, surface: OpenSurface): AgentBrowserAnswerArgs {
  const ask = event.ask;
  const refuse = (error: string): AgentBrowserAnswerArgs => ({ ask, pane: null, created: null, error });
  try {
    if (!surface.canvasReady()) return refuse(NO_PLACE_YET);
    if (event.pane && surface.paneExists(event.pane)) {
      surface.bringForward(event.pane);
      noteUse(event.pane, { session: event.session, name: event.name });
      return { ask, pane: event.pane, created: false, error: null };
    }
    const pane = surface.openAgentPane(event.url, event.session, event.name, surface.sessionPane(event.session));
    if (!pane) return refuse(COULD_NOT_OPEN);
    noteUse(pane, { session: event.session, name: event.name, stopped: false, doing: `Opening ${event.url}` });
    return { ask, pane, created: true, error: null };
  } catch (error) {
    return refuse(errorMessage(error));
  }
}

export function onAgentBrowser(event: AgentBrowserEvent, surface: OpenSurface = shellSurface): void {
  if (!event || typeof event !== "object") return;
  switch (event.kind) {
    case "open":
      // Answers are background calls: a late or refused answer is the agent's to learn, not the user's.
      void api.agentBrowser.agent_browser_answer(answerOpen(event, surface)).catch(() => {});
      break;
    case "action":
      if (typeof event.pane !== "string") return;
      noteUse(event.pane, { session: event.session, name: event.name, doing: event.text });
      if (surface.paneExists(event.pane)) surface.bringForward(event.pane);
      break;
    case "stopped":
      if (typeof event.pane !== "string") return;
      noteUse(event.pane, { stopped: !!event.stopped });
      break;
    default:
      break;
  }
}

// The user takes the pane back from its agent (stopped true) or gives it back.
export async function setAgentStopped(pane: string, stopped: boolean): Promise<boolean> {
  const used = await api.agentBrowser.agent_browser_stop({ pane, stopped });
  if (used) noteUse(pane, { stopped });
  return used;
}

export function applyAgentPanes(list: AgentBrowserPane[]): void {
  if (!Array.isArray(list)) return;
  for (const use of list) {
    if (!use || typeof use.pane !== "string") continue;
    noteUse(use.pane, { session: use.session ?? null, name: use.name ?? "", stopped: !!use.stopped });
  }
}

let started = false;

// The listener first, then the list, so that no change between the two is missed.
export function startAgentPaneListener(): void {
  if (started || !bridgePresent()) return;
  started = true;
  void listen<AgentBrowserEvent>("agent-browser", (event) => onAgentBrowser(event))
    .then(() => api.agentBrowser.agent_browser_panes())
    .then(applyAgentPanes)
    .catch(() => {});
}
