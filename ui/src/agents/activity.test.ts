import { describe, expect, it } from "vitest";
import {
  advanceTracks,
  agentState,
  countStates,
  shouldToastWaiting,
  STATE_LABELS,
  waitingToastText,
  type AgentSession,
  type HookState,
  type ScreenReading,
  type Track,
} from "./activity";

const NOW = 1_000_000;

function hook(state: HookState["state"], atMs: number, sinceMs = atMs): HookState {
  return { state, sinceMs, event: "x", atMs, doing: null, prompt: null, subagents: 0, conversationId: null, permissionMode: null, lastReply: null, error: null, events: 1 };
}

function screen(state: ScreenReading["state"]): ScreenReading {
  return { state, reason: `the screen reads ${state}` };
}

const chat = (state: string): Partial<AgentSession> => ({ transport: "chat", kind: undefined, state });

function agent(fields: Partial<AgentSession> = {}): AgentSession {
  return { id: 7, title: "Claude Code · Tests", running: true, kind: "agent", agentId: "claude", ...fields };
}

describe("agentState", () => {
  const table: [string, Partial<AgentSession>, string][] = [
    ["an ended process is exited, whatever its hook says", { running: false, hook: hook("working", NOW - 10) }, "exited"],
    ["an ended agent without hooks is exited", { running: false, lastOwnOutputMs: NOW - 10 }, "exited"],
    // With hook reports
    ["the hook says working", { hook: hook("working", NOW - 60_000), lastInputMs: NOW - 1 }, "working"],
    ["the hook asks: waiting even after typing", { hook: hook("asking", NOW - 5000), lastInputMs: NOW - 1000 }, "waiting"],
    ["ready and nothing typed since the report: waiting", { hook: hook("ready", NOW - 5000), lastInputMs: NOW - 9000 }, "waiting"],
    ["ready, never typed nor asked anything: idle", { hook: hook("ready", NOW - 5000), lastInputMs: null }, "idle"],
    ["ready after the task it was started with, never typed: waiting", { hook: { ...hook("ready", NOW - 5000), prompt: "fix it" }, lastInputMs: null }, "waiting"],
    ["ready and typed after the report: idle", { hook: hook("ready", NOW - 5000), lastInputMs: NOW - 4000 }, "idle"],
    ["typed at the very moment of the report is not after it", { hook: hook("ready", NOW - 5000), lastInputMs: NOW - 5000 }, "waiting"],
    ["failed and typed after the report: idle", { hook: hook("failed", NOW - 5000), lastInputMs: NOW - 100 }, "idle"],
    ["hooks win over fresh output", { hook: hook("ready", NOW - 5000), lastOwnOutputMs: NOW - 10, lastInputMs: NOW - 9000 }, "waiting"],
    // Without hook reports
    ["never wrote anything of its own: idle", { lastOwnOutputMs: null, lastInputMs: NOW - 10 }, "idle"],
    ["wrote 2499 ms ago: working", { lastOwnOutputMs: NOW - 2499, lastInputMs: NOW - 9000 }, "working"],
    ["wrote 2500 ms ago, newer than the input: waiting", { lastOwnOutputMs: NOW - 2500, lastInputMs: NOW - 3000 }, "waiting"],
    ["quiet output and no input ever: waiting", { lastOwnOutputMs: NOW - 10_000, lastInputMs: null }, "waiting"],
    ["quiet, and the user typed after it: idle", { lastOwnOutputMs: NOW - 10_000, lastInputMs: NOW - 5000 }, "idle"],
    ["quiet, typed at the same moment: idle", { lastOwnOutputMs: NOW - 10_000, lastInputMs: NOW - 10_000 }, "idle"],
    // Engines whose screen nobody can read are never counted ready
    ["Gemini at its first screen, nothing of its own yet: waiting", { agentId: "gemini", lastOwnOutputMs: null, lastInputMs: null }, "waiting"],
    ["Gemini quiet after the user typed: waiting", { agentId: "gemini", lastOwnOutputMs: NOW - 10_000, lastInputMs: NOW - 5000 }, "waiting"],
    ["Gemini writing: working", { agentId: "gemini", lastOwnOutputMs: NOW - 100 }, "working"],
    ["Codex quiet after the user typed: idle", { agentId: "codex", lastOwnOutputMs: NOW - 10_000, lastInputMs: NOW - 5000 }, "idle"],
    ["a chat session is read from its stream, not a screen", { agentId: "gemini", transport: "chat", lastOwnOutputMs: null }, "idle"],
    // What the screen shows (Claude Code and Codex only; the back end reads it)
    ["Codex showing its working line long after its last output: working", { agentId: "codex", screen: screen("busy"), lastOwnOutputMs: NOW - 60_000, lastInputMs: NOW - 59_000 }, "working"],
    ["Codex working before it wrote anything of its own: working", { agentId: "codex", screen: screen("busy"), lastOwnOutputMs: null }, "working"],
    ["Codex with a question on screen after the user typed: waiting", { agentId: "codex", screen: screen("dialog"), lastOwnOutputMs: NOW - 9000, lastInputMs: NOW - 5000 }, "waiting"],
    ["Codex at its empty prompt, quiet, typed last: idle", { agentId: "codex", screen: screen("prompt"), lastOwnOutputMs: NOW - 9000, lastInputMs: NOW - 5000 }, "idle"],
    ["Codex at its prompt after its answer: waiting", { agentId: "codex", screen: screen("prompt"), lastOwnOutputMs: NOW - 9000, lastInputMs: NOW - 20_000 }, "waiting"],
    ["Codex with a draft in its input line, the user typing: idle", { agentId: "codex", screen: screen("draft"), lastOwnOutputMs: NOW - 9000, lastInputMs: NOW - 3000 }, "idle"],
    ["an unreadable screen changes nothing", { agentId: "codex", screen: screen("unknown"), lastOwnOutputMs: NOW - 9000, lastInputMs: NOW - 5000 }, "idle"],
    ["an unreadable screen of an agent at work: the output times tell", { agentId: "codex", screen: screen("unknown"), lastOwnOutputMs: NOW - 100, lastInputMs: NOW - 5000 }, "working"],
    // An agent redrawing around its input line does no work: a fresh start, an interrupt
    ["Claude Code at its prompt while it redraws, nothing asked: not working", { screen: screen("prompt"), lastOwnOutputMs: NOW - 100, lastInputMs: null }, "waiting"],
    ["Claude Code drawing its first screens, nothing asked: not working", { screen: screen("unknown"), lastOwnOutputMs: NOW - 100, lastInputMs: null }, "waiting"],
    ["Codex interrupted, the message back as a draft: not working", { agentId: "codex", screen: screen("draft"), lastOwnOutputMs: NOW - 100, lastInputMs: NOW - 1500 }, "waiting"],
    ["Codex back at its prompt right after the key: not working", { agentId: "codex", screen: screen("prompt"), lastOwnOutputMs: NOW - 1200, lastInputMs: NOW - 1500 }, "waiting"],
    ["an engine nobody can read still counts its output as work", { agentId: "opencode", lastOwnOutputMs: NOW - 100, lastInputMs: null }, "working"],
    ["a working hook wins over a question on screen", { hook: hook("working", NOW - 100), screen: screen("dialog") }, "working"],
    ["a question asked by the hook, working line on screen: waiting", { hook: hook("asking", NOW - 100), screen: screen("busy") }, "waiting"],
    ["ready by the hook, typed after, working line on screen: working", { hook: hook("ready", NOW - 5000), lastInputMs: NOW - 4000, screen: screen("busy") }, "working"],
    ["ready by the hook, typed after, a dialog on screen: waiting", { hook: hook("ready", NOW - 5000), lastInputMs: NOW - 4000, screen: screen("dialog") }, "waiting"],
    ["an ended terminal is exited whatever its last screen", { running: false, screen: screen("busy") }, "exited"],
    // A chat session's own state
    ["a chat in a turn: working", { ...chat("working"), lastOutputMs: NOW - 60_000, lastInputMs: NOW - 61_000 }, "working"],
    ["a chat asking permission: waiting", { ...chat("needsAnswer"), lastOutputMs: NOW - 100, lastInputMs: NOW - 50 }, "waiting"],
    ["a chat whose answer came after the message: waiting", { ...chat("idle"), lastOutputMs: NOW - 1000, lastInputMs: NOW - 9000 }, "waiting"],
    ["a chat that was written to after its answer: idle", { ...chat("idle"), lastOutputMs: NOW - 9000, lastInputMs: NOW - 1000 }, "idle"],
    ["a chat that said nothing yet: idle", { ...chat("starting"), lastOutputMs: null, lastInputMs: null }, "idle"],
    ["a fresh chat that printed its start but was asked nothing: idle", { ...chat("idle"), lastOutputMs: NOW - 100, lastInputMs: null }, "idle"],
    ["a fresh Codex chat, nothing printed: idle alike", { ...chat("idle"), agentId: "codex", lastOutputMs: null, lastInputMs: null }, "idle"],
    // KESTRAVO's planner and workers hand their turns to the planner, not to the user
    ["a mission worker at work: working", { ...chat("working"), missionId: "om1", lastOutputMs: NOW - 100, lastInputMs: NOW - 9000 }, "working"],
    ["a mission worker whose turn ended: done", { ...chat("idle"), missionId: "om1", lastOutputMs: NOW - 100, lastInputMs: NOW - 9000 }, "done"],
    ["a mission worker asking permission: waiting", { ...chat("needsAnswer"), missionId: "om1", lastInputMs: NOW - 9000 }, "waiting"],
    ["a mission worker that ended: exited", { ...chat("exited"), running: false, missionId: "om1" }, "exited"],
    ["a chat whose stream ended: exited", { ...chat("exited"), lastOutputMs: NOW - 100 }, "exited"],
    ["a chat whose process ended: exited", { ...chat("working"), running: false }, "exited"],
    ["a chat ignores the output-time rule of terminals", { ...chat("idle"), lastOutputMs: NOW - 10, lastInputMs: NOW - 5, lastOwnOutputMs: NOW - 10 }, "idle"],
  ];
  it.each(table)("%s", (_name, fields, expected) => {
    expect(agentState(agent(fields), NOW)).toBe(expected);
  });

  it("labels the five states", () => {
    expect(STATE_LABELS).toEqual({ working: "Working", waiting: "Waiting for you", idle: "Idle", done: "Done", exited: "Exited" });
  });
});

describe("advanceTracks and the waiting toast", () => {
  const working = agent({ lastOwnOutputMs: NOW - 100, lastInputMs: NOW - 9000 });

  it("reports a turn from working to waiting with how long it worked", () => {
    const first = advanceTracks(new Map(), [working], NOW - 6000);
    // Still working a few seconds later: the start of the stretch is kept.
    const second = advanceTracks(first.tracks, [agent({ lastOwnOutputMs: NOW - 3000, lastInputMs: NOW - 9000 })], NOW - 3000 + 10);
    expect(second.tracks.get("7")).toEqual({ state: "working", workingSinceMs: NOW - 6000 });
    const third = advanceTracks(second.tracks, [agent({ lastOwnOutputMs: NOW - 3000, lastInputMs: NOW - 9000 })], NOW);
    expect(third.turnedWaiting).toEqual([{ id: 7, title: "Claude Code · Tests", workedMs: 6000 }]);
  });

  it("reports a chat that stops to ask for permission after a while of work", () => {
    const asked = { id: 12, title: "Claude Code", running: true, agentId: "claude", transport: "chat" };
    const first = advanceTracks(new Map(), [{ ...asked, state: "working", lastInputMs: NOW - 6000 }], NOW - 5000);
    const second = advanceTracks(first.tracks, [{ ...asked, state: "needsAnswer", lastInputMs: NOW - 6000, lastOutputMs: NOW - 10 }], NOW);
    expect(second.turnedWaiting).toEqual([{ id: 12, title: "Claude Code", workedMs: 5000 }]);
  });

  it("reports no mission worker that hands its turn back, however long it worked", () => {
    const worker = { id: 21, title: "KESTRAVO a · Add a file", running: true, agentId: "claude", transport: "chat", missionId: "om1" };
    const first = advanceTracks(new Map(), [{ ...worker, state: "working", lastInputMs: NOW - 60_000 }], NOW - 30_000);
    const second = advanceTracks(first.tracks, [{ ...worker, state: "idle", lastInputMs: NOW - 60_000, lastOutputMs: NOW - 10 }], NOW);
    expect(second.tracks.get("21")?.state).toBe("done");
    expect(second.turnedWaiting).toEqual([]);
  });

  it("takes the start of work from the hook report", () => {
    const first = advanceTracks(new Map(), [agent({ hook: hook("working", NOW - 100, NOW - 8000) })], NOW);
    expect(first.tracks.get("7")?.workingSinceMs).toBe(NOW - 8000);
  });

  it("reports nothing for working to idle or exited, nor for shells", () => {
    const before = new Map<string, Track>([
      ["7", { state: "working", workingSinceMs: NOW - 9000 }],
      ["8", { state: "working", workingSinceMs: NOW - 9000 }],
      ["9", { state: "working", workingSinceMs: NOW - 9000 }],
    ]);
    const { turnedWaiting, tracks } = advanceTracks(
      before,
      [
        agent({ id: 7, lastOwnOutputMs: NOW - 5000, lastInputMs: NOW - 10 }),
        agent({ id: 8, running: false }),
        { id: 9, title: "bash", running: true, kind: "shell", agentId: null, lastOwnOutputMs: NOW - 9000 },
      ],
      NOW,
    );
    expect(turnedWaiting).toEqual([]);
    expect(tracks.has("9")).toBe(false);
  });

  const turn = { id: 7, title: "Claude Code · Tests", workedMs: 4000 };
  const toastTable: [string, Partial<typeof turn>, { notifyWhenWaiting?: boolean; windowFocused?: boolean; activeSessionId?: number | string | null }, boolean][] = [
    ["after 4000 ms of work", {}, {}, true],
    ["not after 3999 ms", { workedMs: 3999 }, {}, false],
    ["not with the setting off", {}, { notifyWhenWaiting: false }, false],
    ["not while the user looks at that pane", {}, { windowFocused: true, activeSessionId: 7 }, false],
    ["the same pane given as text", {}, { windowFocused: true, activeSessionId: "7" }, false],
    ["when another pane is active", {}, { windowFocused: true, activeSessionId: 8 }, true],
    ["when the window has no focus, even on that pane", {}, { windowFocused: false, activeSessionId: 7 }, true],
  ];
  it.each(toastTable)("toasts %s", (_name, t, context, expected) => {
    expect(shouldToastWaiting({ ...turn, ...t }, { notifyWhenWaiting: true, windowFocused: false, activeSessionId: null, ...context })).toBe(expected);
  });

  it("words the toast", () => {
    expect(waitingToastText("Codex CLI · Review")).toBe("Codex CLI · Review is waiting for you");
  });
});

describe("countStates", () => {
  it("counts working, waiting and ready agents and leaves out the ended", () => {
    expect(countStates(["working", "waiting", "idle", "idle", "exited", "working", "done"])).toEqual({ working: 2, waiting: 1, ready: 2 });
  });
});
