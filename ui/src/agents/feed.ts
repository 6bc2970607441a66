// The Agent Activity feed: what the agents did, newest first, at most FEED_LIMIT entries. Events are
// read from the changes between two polls of the session list: a session that appears, a new hook
// report, a turn to work or to waiting of an agent that sends no hooks (chats, Codex), a process
// that ends.

import { agentState, isAgentSession, type AgentSession, type AgentState, type HookState } from "./activity";

export const FEED_LIMIT = 300;

export type FeedKind = "start" | "message" | "work" | "question" | "result" | "failure" | "report" | "exit";

export interface FeedEvent {
  key: string;
  atMs: number;
  sessionId: number | string;
  title: string;
  kind: FeedKind;
  text: string;
}

// What the feed remembers of a session between polls.
export interface Seen {
  running: boolean;
  hookEvents: number;
  hookAtMs: number;
  // The last turn line of an agent without hooks (its state, and what it waits for).
  turn: string;
}

const clip = (text: string, max = 160) => {
  const line = text.replace(/\s+/g, " ").trim();
  return line.length > max ? `${line.slice(0, max - 1)}…` : line;
};

// One hook report as a feed line: the prompt sent, the tool at work, the question asked, the result.
export function hookEvent(hook: HookState): { kind: FeedKind; text: string } {
  switch (hook.event) {
    case "UserPromptSubmit":
      return { kind: "message", text: hook.prompt ? `was asked: ${clip(hook.prompt)}` : "was given a message" };
    case "Stop":
      return { kind: "result", text: hook.lastReply ? `finished: ${clip(hook.lastReply)}` : "finished its turn" };
    case "StopFailure":
      return { kind: "failure", text: `failed: ${clip(hook.error ?? "unknown")}` };
    case "SessionEnd":
      return { kind: "report", text: "ended its conversation" };
  }
  if (hook.state === "asking") return { kind: "question", text: clip(hook.doing ?? "waits for you") };
  if (hook.state === "working") return { kind: "work", text: hook.doing ? `is using ${clip(hook.doing)}` : "is working" };
  if (hook.state === "failed") return { kind: "failure", text: `failed: ${clip(hook.error ?? "unknown")}` };
  return { kind: "report", text: hook.event ? `reported ${hook.event}` : "is ready" };
}

// A turn of an agent without hooks as a feed line; none for idle and exited (the end has its own).
// A KESTRAVO session's ended turn goes to the planner, and says so.
export function stateEvent(s: AgentSession, state: AgentState): { kind: FeedKind; text: string } | null {
  if (state === "working") return { kind: "work", text: "is working" };
  if (state === "done") return { kind: "result", text: "handed its turn back to KESTRAVO" };
  if (state !== "waiting") return null;
  if (s.transport === "chat" && s.state === "needsAnswer") return { kind: "question", text: "asks for your answer" };
  if (s.screen?.state === "dialog") return { kind: "question", text: "asks a question on its screen" };
  return { kind: "result", text: "waits for you" };
}

// The events between the previous poll and this one, oldest first, and what to remember for the next.
export function sessionEvents(
  previous: Map<string, Seen>,
  sessions: AgentSession[],
  nowMs: number,
): { events: FeedEvent[]; seen: Map<string, Seen> } {
  const events: FeedEvent[] = [];
  const seen = new Map<string, Seen>();
  for (const s of sessions) {
    if (!isAgentSession(s)) continue;
    const key = String(s.id);
    const before = previous.get(key);
    const hook = s.hook ?? null;
    const turn = hook ? null : stateEvent(s, agentState(s, nowMs));
    const turnKey = turn ? `${turn.kind}:${turn.text}` : "";
    const now: Seen = { running: s.running, hookEvents: hook?.events ?? 0, hookAtMs: hook?.atMs ?? 0, turn: turnKey };
    seen.set(key, now);
    const base = { sessionId: s.id, title: s.title };
    if (!before) {
      const at = s.startedMs ?? nowMs;
      events.push({ ...base, key: `${key}:start`, atMs: at, kind: "start", text: "started" });
    }
    if (hook && (!before || hook.events !== before.hookEvents || hook.atMs !== before.hookAtMs)) {
      events.push({ ...base, key: `${key}:hook:${hook.events}:${hook.atMs}`, atMs: hook.atMs, ...hookEvent(hook) });
    }
    // Without hook reports the feed follows the agent's state itself, so it says what the dock says.
    if (turn && turnKey !== before?.turn) events.push({ ...base, key: `${key}:turn:${turn.kind}:${nowMs}`, atMs: nowMs, ...turn });
    if (!s.running && (!before || before.running)) {
      const code = s.exitCode ?? null;
      events.push({
        ...base,
        key: `${key}:exit`,
        atMs: s.endedMs ?? nowMs,
        kind: "exit",
        text: code === null ? "exited" : `exited with code ${code}`,
      });
    }
  }
  events.sort((a, b) => a.atMs - b.atMs);
  return { events, seen };
}

// The feed with the new events on top, newest first, cut to FEED_LIMIT.
export function addToFeed(feed: FeedEvent[], events: FeedEvent[]): FeedEvent[] {
  if (!events.length) return feed;
  const newest = [...events].sort((a, b) => b.atMs - a.atMs);
  return [...newest, ...feed].slice(0, FEED_LIMIT);
}
