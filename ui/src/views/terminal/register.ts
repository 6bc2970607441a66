import { engineColour } from "../../agents/engines";
import { registerPaneKind, type TabState } from "../../layout/registry";
import { useSessions } from "../../workspace/sessions";
import { SessionPane } from "./SessionPane";
import { usePaneSessions } from "./state";

// The green dot: what the pane's own terminal says, else (a pane whose view has not reported yet) what
// the session poll last saw of its session.
function useSessionTabState(paneId: string, params: { sessionId?: number | string | null; kind?: string; agentId?: string | null }): TabState {
  const own = usePaneSessions((s) => s.panes[paneId]?.state);
  const polled = useSessions((s) =>
    params.sessionId == null ? false : !!s.list.find((x) => String(x.id) === String(params.sessionId))?.running,
  );
  const agentColour = params.kind === "agent" ? engineColour(params.agentId) : undefined;
  return { running: own ? own === "running" : polled, agentColour };
}

// The shell asks before a pane with a running process closes; the pane detaches when it goes.
registerPaneKind({ type: "session", component: SessionPane, keepMounted: true, useTabState: useSessionTabState });
