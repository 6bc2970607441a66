import { describe, expect, it } from "vitest";
import type { AgentSession, HookState } from "./activity";
import { addToFeed, FEED_LIMIT, hookEvent, sessionEvents, type FeedEvent } from "./feed";

const NOW = 2_000_000;

function hook(fields: Partial<HookState>): HookState {
  return { state: "working", sinceMs: NOW, event: "PreToolUse", atMs: NOW, doing: null, prompt: null, subagents: 0, conversationId: null, permissionMode: null, lastReply: null, error: null, events: 1, ...fields };
}

const agent = (fields: Partial<AgentSession> = {}): AgentSession => ({ id: 3, title: "Codex CLI · Docs", running: true, kind: "agent", agentId: "codex", startedMs: NOW - 500, ...fields });

describe("sessionEvents", () => {
  it("says of a KESTRAVO worker whose turn ended that it went back to the planner, not that it waits", () => {
    const worker = { id: 8, title: "KESTRAVO t1 · Write", running: true, agentId: "claude", transport: "chat", missionId: "om1", startedMs: NOW - 500 };
    const working = sessionEvents(new Map(), [{ ...worker, state: "working", lastInputMs: NOW - 400 }], NOW);
    const done = sessionEvents(working.seen, [{ ...worker, state: "idle", lastInputMs: NOW - 400, lastOutputMs: NOW }], NOW + 1000);
    expect(done.events.map((e) => [e.kind, e.text])).toEqual([["result", "handed its turn back to KESTRAVO"]]);
  });

  it("reports a start, hook reports as they change, and the exit once", () => {
    const first = sessionEvents(new Map(), [agent()], NOW);
    expect(first.events.map((e) => [e.kind, e.text, e.atMs])).toEqual([["start", "started", NOW - 500]]);

    const unchanged = sessionEvents(first.seen, [agent()], NOW + 1000);
    expect(unchanged.events).toEqual([]);

    const h = hook({ doing: "Bash: npm test", atMs: NOW + 1500, events: 4 });
    const reported = sessionEvents(unchanged.seen, [agent({ hook: h })], NOW + 2000);
    expect(reported.events.map((e) => [e.kind, e.text])).toEqual([["work", "is using Bash: npm test"]]);
    // The same report polled again is not repeated.
    expect(sessionEvents(reported.seen, [agent({ hook: h })], NOW + 3000).events).toEqual([]);

    const ended = sessionEvents(reported.seen, [agent({ hook: h, running: false, exitCode: 1, endedMs: NOW + 4000 })], NOW + 5000);
    expect(ended.events.map((e) => [e.kind, e.text, e.atMs])).toEqual([["exit", "exited with code 1", NOW + 4000]]);
    expect(sessionEvents(ended.seen, [agent({ hook: h, running: false, exitCode: 1 })], NOW + 6000).events).toEqual([]);
  });

  it("follows the turns of agents that send no hooks, as their state reads", () => {
    const chat = (fields: Partial<AgentSession>) => agent({ id: 5, title: "Claude Code", agentId: "claude", kind: undefined, transport: "chat", ...fields });
    const codex = (fields: Partial<AgentSession>) => agent({ id: 6, ...fields });
    let seen = sessionEvents(new Map(), [chat({ state: "idle" }), codex({ screen: { state: "prompt", reason: "" } })], NOW).seen;
    const steps: [AgentSession[], [number | string, string, string][]][] = [
      [[chat({ state: "working", lastInputMs: NOW }), codex({ screen: { state: "busy", reason: "" } })], [[5, "work", "is working"], [6, "work", "is working"]]],
      // Nothing new while the states hold.
      [[chat({ state: "working", lastInputMs: NOW }), codex({ screen: { state: "busy", reason: "" } })], []],
      [[chat({ state: "needsAnswer", lastInputMs: NOW }), codex({ screen: { state: "dialog", reason: "" } })], [[5, "question", "asks for your answer"], [6, "question", "asks a question on its screen"]]],
      [[chat({ state: "idle", lastInputMs: NOW, lastOutputMs: NOW + 10 }), codex({ screen: { state: "prompt", reason: "" }, lastOwnOutputMs: NOW - 10_000 })], [[5, "result", "waits for you"], [6, "result", "waits for you"]]],
      // Idle again (the user wrote to both): no line.
      [[chat({ state: "idle", lastInputMs: NOW + 20, lastOutputMs: NOW + 10 }), codex({ screen: { state: "prompt", reason: "" }, lastOwnOutputMs: NOW - 10_000, lastInputMs: NOW })], []],
    ];
    steps.forEach(([sessions, expected], i) => {
      const found = sessionEvents(seen, sessions, NOW + 1000 * (i + 1));
      seen = found.seen;
      expect(found.events.map((e) => [e.sessionId, e.kind, e.text])).toEqual(expected);
    });
  });

  it("leaves the turns of agents with hooks to their reports", () => {
    const h = hook({ state: "working", events: 2 });
    const first = sessionEvents(new Map(), [agent({ agentId: "claude", hook: h })], NOW);
    expect(first.events.map((e) => e.kind)).toEqual(["start", "work"]);
    const asked = sessionEvents(first.seen, [agent({ agentId: "claude", hook: h, screen: { state: "dialog", reason: "" } })], NOW + 1000);
    expect(asked.events).toEqual([]);
  });

  it("leaves shells out", () => {
    const shell: AgentSession = { id: 4, title: "bash", running: true, kind: "shell", agentId: null };
    expect(sessionEvents(new Map(), [shell], NOW).events).toEqual([]);
  });

  it("orders one poll's events oldest first", () => {
    const { events } = sessionEvents(new Map(), [agent({ id: 1, startedMs: NOW - 10 }), agent({ id: 2, startedMs: NOW - 90 })], NOW);
    expect(events.map((e) => e.sessionId)).toEqual([2, 1]);
  });
});

describe("hookEvent", () => {
  const table: [string, Partial<HookState>, string, string][] = [
    ["a prompt", { event: "UserPromptSubmit", prompt: "fix the\nbuild" }, "message", "was asked: fix the build"],
    ["a tool at work", { event: "PreToolUse", doing: "Edit: src/a.ts" }, "work", "is using Edit: src/a.ts"],
    ["a question", { event: "PermissionRequest", state: "asking", doing: "wants to use Bash: rm -rf x" }, "question", "wants to use Bash: rm -rf x"],
    ["a result", { event: "Stop", state: "ready", lastReply: "All tests pass." }, "result", "finished: All tests pass."],
    ["a failure", { event: "StopFailure", state: "failed", error: "rate limited" }, "failure", "failed: rate limited"],
    ["a failure without an error", { event: "StopFailure", state: "failed" }, "failure", "failed: unknown"],
  ];
  it.each(table)("reads %s", (_name, fields, kind, text) => {
    expect(hookEvent(hook(fields))).toEqual({ kind, text });
  });

  it("shortens long texts", () => {
    const { text } = hookEvent(hook({ event: "UserPromptSubmit", prompt: "x".repeat(500) }));
    expect(text.length).toBeLessThanOrEqual("was asked: ".length + 160);
    expect(text.endsWith("…")).toBe(true);
  });
});

describe("addToFeed", () => {
  const event = (n: number): FeedEvent => ({ key: `k${n}`, atMs: n, sessionId: 1, title: "a", kind: "work", text: String(n) });

  it("keeps the newest first and at most the limit", () => {
    let feed: FeedEvent[] = [];
    for (let n = 0; n < FEED_LIMIT + 25; n += 5) feed = addToFeed(feed, [event(n), event(n + 1), event(n + 2), event(n + 3), event(n + 4)]);
    expect(FEED_LIMIT).toBe(300);
    expect(feed).toHaveLength(300);
    expect(feed[0].atMs).toBe(FEED_LIMIT + 24);
    expect(feed[299].atMs).toBe(25);
  });

  it("answers the same feed when nothing happened", () => {
    const feed = [event(1)];
    expect(addToFeed(feed, [])).toBe(feed);
  });
});
