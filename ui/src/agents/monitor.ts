// The agent activity of the page: every second the states of the agent sessions are worked out from
// the last session list, the feed gets what changed, and an agent that turned from working to
// waiting after a while of work says so in a toast. Idle seconds change nothing in the stores.

import { create } from "zustand";
import { listen, type Unlisten } from "../bridge";
import { dockApi } from "../layout/dock";
import { getSetting } from "../settings/effective";
import { notify } from "../ui/notify";
import { refreshSessions, useSessions } from "../workspace/sessions";
import { advanceTracks, agentState, isAgentSession, shouldToastWaiting, waitingToastText, type AgentSession, type AgentState, type Track } from "./activity";
import { addToFeed, sessionEvents, type FeedEvent, type Seen } from "./feed";
import { sessionPaneTitles, sessionTitle } from "./pane_titles";

interface ActivityState {
  // The state of each agent session, by id.
  states: Record<string, AgentState>;
  feed: FeedEvent[];
}

export const useAgentActivity = create<ActivityState>(() => ({ states: {}, feed: [] }));

const TICK_MS = 1000;
// Hook reports come in bursts; the session list is read once the burst settles.
const HOOK_SETTLE_MS = 50;

let tracks = new Map<string, Track>();
let seen = new Map<string, Seen>();

// The session shown by the active pane, when it shows one.
function activeSessionId(): number | string | null {
  const panel = dockApi()?.activePanel;
  if (!panel || panel.api.component !== "session") return null;
  const id = (panel.params as { sessionId?: number | string | null } | undefined)?.sessionId;
  return id ?? null;
}

export function applyActivity(list: AgentSession[], nowMs: number): void {
  const advanced = advanceTracks(tracks, list, nowMs);
  tracks = advanced.tracks;
  const context = {
    notifyWhenWaiting: getSetting<boolean>("agents.notifyWhenWaiting") !== false,
    windowFocused: typeof document !== "undefined" && document.hasFocus(),
    activeSessionId: activeSessionId(),
  };
  for (const turn of advanced.turnedWaiting) {
    if (shouldToastWaiting(turn, context)) notify("info", waitingToastText(sessionTitle(turn.id, turn.title)));
  }
  // Feed lines name the agents as their panes do.
  const titles = sessionPaneTitles();
  const found = sessionEvents(seen, titles.size ? list.map((s) => ({ ...s, title: titles.get(String(s.id)) ?? s.title })) : list, nowMs);
  seen = found.seen;
  const states: Record<string, AgentState> = {};
  for (const s of list) if (isAgentSession(s)) states[String(s.id)] = agentState(s, nowMs);
  const current = useAgentActivity.getState();
  const statesChanged = JSON.stringify(states) !== JSON.stringify(current.states);
  if (!statesChanged && !found.events.length) return;
  useAgentActivity.setState({
    states: statesChanged ? states : current.states,
    feed: addToFeed(current.feed, found.events),
  });
}

// Starts the monitor; answers its stop.
export function startAgentActivity(): () => void {
  const tick = () => applyActivity(useSessions.getState().list as AgentSession[], Date.now());
  const timer = setInterval(tick, TICK_MS);
  const unsub = useSessions.subscribe((s, prev) => {
    if (s.list !== prev.list) tick();
  });
  let settle: ReturnType<typeof setTimeout> | null = null;
  let off: Unlisten | null = null;
  let alive = true;
  void listen("agent-hook", () => {
    if (settle) clearTimeout(settle);
    settle = setTimeout(() => {
      settle = null;
      void refreshSessions().catch(() => {});
    }, HOOK_SETTLE_MS);
  }).then(
    (unlisten) => {
      if (alive) off = unlisten;
      else unlisten();
    },
    () => {},
  );
  return () => {
    alive = false;
    clearInterval(timer);
    unsub();
    if (settle) clearTimeout(settle);
    off?.();
  };
}
