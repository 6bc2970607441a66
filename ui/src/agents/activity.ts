// What each agent session is doing: one state per agent, worked out here once from everything the
// back end tells of it (a chat session's own state, hook reports, what its screen shows, when it last
// wrote and when the user last typed, its end) and read by every place that shows it: the pane's
// header, the dock's rows and counts, the feed, the "waiting" toast and the composer.
import { screenReadable } from "./screens";

// The hook record the back end keeps on an agent terminal (null until the first report).
export interface HookState {
  state: "working" | "asking" | "ready" | "failed";
  sinceMs: number;
  event: string;
  atMs: number;
  doing: string | null;
  prompt: string | null;
  subagents: number;
  conversationId: string | null;
  permissionMode: string | null;
  lastReply: string | null;
  error: string | null;
  events: number;
}

// A session as the merged poll lists it (terminal records; chat sessions take the same shape).
export interface AgentSession {
  id: number | string;
  title: string;
  running: boolean;
  kind?: "agent" | "shell";
  agentId?: string | null;
  transport?: string;
  cwd?: string;
  pid?: number | null;
  profileId?: number | null;
  worktreeId?: string | null;
  startedMs?: number | null;
  endedMs?: number | null;
  exitCode?: number | null;
  lastInputMs?: number | null;
  lastOutputMs?: number | null;
  lastOwnOutputMs?: number | null;
  hook?: HookState | null;
  // A running agent terminal's screen as the back end reads it (only Claude Code's and Codex's say
  // more than "unknown").
  screen?: ScreenReading | null;
  // A chat session's own state.
  state?: ChatSessionState | string;
  // The KESTRAVO mission a planner or worker chat works for: between its turns it waits for the
  // planner (a verification, the next task, the plan review), not for the user.
  missionId?: string | null;
}

export interface ScreenReading {
  state: "prompt" | "draft" | "dialog" | "busy" | "unknown";
  reason: string;
}

export type ChatSessionState = "starting" | "idle" | "working" | "needsAnswer" | "exited";

export type AgentState = "working" | "waiting" | "idle" | "done" | "exited";

export const STATE_LABELS: Record<AgentState, string> = {
  working: "Working",
  waiting: "Waiting for you",
  idle: "Idle",
  done: "Done",
  exited: "Exited",
};

// An agent without hooks counts as working while its own output is this recent.
export const QUIET_MS = 2500;
// A turn from working to waiting is worth a toast only after this much work.
export const NOTIFY_AFTER_WORK_MS = 4000;

export function isAgentSession(s: AgentSession): boolean {
  return s.kind === "agent" || s.transport === "chat" || (s.agentId != null && s.agentId !== "");
}

export function agentState(s: AgentSession, nowMs: number): AgentState {
  if (!s.running) return "exited";
  if (s.transport === "chat") return chatState(s);
  const input = s.lastInputMs ?? null;
  const hook = s.hook ?? null;
  // The hooks tell first; the back end has already corrected them from the screen (a question
  // answered at the keyboard, a turn that ended without a hook: an interrupt).
  if (hook?.state === "working") return "working";
  if (hook?.state === "asking") return "waiting";
  // What the screen shows is the truth where the hooks are silent: a working line ("esc to
  // interrupt") means work whatever the output times say, a question on screen needs the user.
  const screen = s.screen?.state ?? null;
  if (screen === "busy") return "working";
  if (screen === "dialog") return "waiting";
  if (hook) {
    // Nothing was ever asked of it: its reports are those of its start.
    if (input === null && !hook.prompt) return "idle";
    // The user answered (typed) after the agent's last report: the agent has what it asked for.
    if (input !== null && input > hook.atMs) return "idle";
    return "waiting";
  }
  const own = s.lastOwnOutputMs ?? null;
  const recent = own !== null && nowMs - own < QUIET_MS;
  if (screenReadable(s.agentId)) {
    // An input line without a working line is no work, however much the agent redraws around it;
    // nor are the screens it draws on its way to that line before anyone typed to it (a task given
    // at the start shows its working line).
    const atInput = screen === "prompt" || screen === "draft";
    if (recent && !atInput && input !== null) return "working";
    if (own === null) return "idle";
    return input === null || own > input ? "waiting" : "idle";
  }
  if (recent) return "working";
  // A quiet agent whose screen nobody can read may be at its prompt or in a dialog of its own (a
  // folder-trust question, a sign-in): only the user can tell, so it is never counted ready.
  return "waiting";
}

// A chat session says itself whether it works or waits for an answer; between turns its last answer
// waits for the user while it is newer than the user's last message. What an agent printed before it
// was asked anything (its start) is no answer, so a fresh chat is idle whichever program runs it. A
// KESTRAVO session between turns has handed its work to the planner.
function chatState(s: AgentSession): AgentState {
  if (s.state === "working") return "working";
  if (s.state === "needsAnswer") return "waiting";
  if (s.state === "exited") return "exited";
  const output = s.lastOutputMs ?? null;
  const input = s.lastInputMs ?? null;
  if (s.missionId) return input === null ? "idle" : "done";
  if (output === null || input === null) return "idle";
  return output > input ? "waiting" : "idle";
}

// What the activity monitor remembers of one session between polls.
export interface Track {
  state: AgentState;
  // When the session was first seen working in its current stretch of work.
  workingSinceMs: number | null;
}

export interface Turn {
  id: number | string;
  title: string;
  workedMs: number;
}

// The new tracks of the agent sessions, and the sessions that turned from working to waiting.
export function advanceTracks(
  previous: Map<string, Track>,
  sessions: AgentSession[],
  nowMs: number,
): { tracks: Map<string, Track>; turnedWaiting: Turn[] } {
  const tracks = new Map<string, Track>();
  const turnedWaiting: Turn[] = [];
  for (const s of sessions) {
    if (!isAgentSession(s)) continue;
    const key = String(s.id);
    const before = previous.get(key);
    const state = agentState(s, nowMs);
    let workingSinceMs: number | null = null;
    if (state === "working") {
      // A hook report tells when the work began; otherwise the first poll that saw it.
      const hookSince = s.hook?.state === "working" ? s.hook.sinceMs : null;
      workingSinceMs = before?.state === "working" && before.workingSinceMs !== null ? before.workingSinceMs : (hookSince ?? nowMs);
    }
    if (before?.state === "working" && state === "waiting" && before.workingSinceMs !== null) {
      turnedWaiting.push({ id: s.id, title: s.title, workedMs: Math.max(0, nowMs - before.workingSinceMs) });
    }
    tracks.set(key, { state, workingSinceMs });
  }
  return { tracks, turnedWaiting };
}

export interface ToastContext {
  notifyWhenWaiting: boolean;
  windowFocused: boolean;
  // The session shown by the active pane, if that pane shows one.
  activeSessionId: number | string | null;
}

export function shouldToastWaiting(turn: Turn, context: ToastContext): boolean {
  if (!context.notifyWhenWaiting) return false;
  if (turn.workedMs < NOTIFY_AFTER_WORK_MS) return false;
  const looking = context.windowFocused && context.activeSessionId !== null && String(context.activeSessionId) === String(turn.id);
  return !looking;
}

export const waitingToastText = (title: string) => `${title} is waiting for you`;

export interface StateCounts {
  working: number;
  waiting: number;
  ready: number;
}

// The dock's three counts: working, needing the user, and ready (idle) agents; ended ones are left out.
export function countStates(states: AgentState[]): StateCounts {
  const counts: StateCounts = { working: 0, waiting: 0, ready: 0 };
  for (const state of states) {
    if (state === "working") counts.working += 1;
    else if (state === "waiting") counts.waiting += 1;
    else if (state === "idle") counts.ready += 1;
  }
  return counts;
}
