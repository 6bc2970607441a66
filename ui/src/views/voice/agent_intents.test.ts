import { describe, expect, test } from "vitest";
import { adjacentAgentPane, targetAgentPane, type AgentPaneActions } from "../../agents/pane_actions";
import { agentIntentReady, runAgentIntent, type AgentEnv, type AgentIntent } from "./agent_intents";

// One agent pane as a spoken command sees it, recording what was done to it.
function fakePane(init: { text?: string; working?: boolean; questions?: number; running?: boolean }) {
  const state = {
    text: init.text ?? "",
    working: init.working ?? false,
    questions: init.questions ?? 0,
    running: init.running ?? true,
    sent: [] as string[],
    answers: [] as string[],
    stopped: 0,
    focused: 0,
    startedOver: 0,
  };
  const actions: AgentPaneActions = {
    hasText: () => state.text.trim() !== "",
    send: async () => {
      if (!state.text.trim()) return false;
      state.sent.push(state.text);
      state.text = "";
      return true;
    },
    clear: () => {
      if (!state.text) return false;
      state.text = "";
      return true;
    },
    working: () => state.working,
    stop: async () => {
      state.stopped++;
      state.working = false;
    },
    hasQuestion: () => state.questions > 0,
    answer: async (allow, always) => {
      if (!state.questions) return false;
      state.questions--;
      state.answers.push(allow ? (always ? "always" : "once") : "deny");
      return true;
    },
    focus: () => void state.focused++,
    canStartOver: () => state.running,
    startOver: async () => {
      state.startedOver++;
      return true;
    },
  };
  return { state, actions };
}

function env(panes: Record<string, AgentPaneActions>, active: string | null) {
  const revealed: string[] = [];
  const e: AgentEnv & { revealed: string[]; current: string | null } = {
    revealed,
    current: active,
    active: () => e.current,
    agentPanes: () => Object.keys(panes),
    actions: (id) => panes[id],
    reveal: (id) => {
      revealed.push(id);
      e.current = id;
    },
  };
  return e;
}

describe("which agent pane a spoken command acts on", () => {
  test.each([
    ["the active agent pane", "b", ["a", "b"], "b"],
    ["the only agent pane when another pane is active", "editor-1", ["a"], "a"],
    ["none when several are open and none is active", "editor-1", ["a", "b"], null],
    ["none without agent panes", "editor-1", [], null],
  ])("%s", (_name, active, panes, expected) => {
    expect(targetAgentPane(active, panes)).toBe(expected);
  });

  test.each([
    ["next goes round", "c", ["a", "b", "c"], 1, "a"],
    ["previous goes round", "a", ["a", "b", "c"], -1, "c"],
    ["next from a non-agent pane is the first", "x", ["a", "b"], 1, "a"],
    ["previous from a non-agent pane is the last", null, ["a", "b"], -1, "b"],
    ["a lone active agent has nowhere to go", "a", ["a"], 1, null],
    ["no agents", "a", [], 1, null],
  ] as const)("%s", (_name, active, panes, step, expected) => {
    expect(adjacentAgentPane(active, panes, step)).toBe(expected);
  });
});

describe("spoken agent commands", () => {
  test("send sends what is typed in the active agent's box, and only there", async () => {
    const a = fakePane({ text: "fix the tests" });
    const b = fakePane({ text: "other draft" });
    const e = env({ a: a.actions, b: b.actions }, "a");
    expect(await runAgentIntent("send", e)).toBe(true);
    expect(a.state.sent).toEqual(["fix the tests"]);
    expect(b.state.sent).toEqual([]);
    // Nothing left to send: refused, not sent empty.
    expect(agentIntentReady("send", e)).toBe(false);
    expect(await runAgentIntent("send", e)).toBe(false);
    expect(a.state.sent).toHaveLength(1);
  });

  test("clear empties the box without sending", async () => {
    const a = fakePane({ text: "scratch this" });
    const e = env({ a: a.actions }, "a");
    expect(await runAgentIntent("clear", e)).toBe(true);
    expect(a.state).toMatchObject({ text: "", sent: [] });
  });

  test("stop interrupts a working agent and is refused for an idle one", async () => {
    const a = fakePane({ working: true });
    const e = env({ a: a.actions }, "a");
    expect(await runAgentIntent("stop", e)).toBe(true);
    expect(a.state.stopped).toBe(1);
    expect(await runAgentIntent("stop", e)).toBe(false);
    expect(a.state.stopped).toBe(1);
  });

  test.each([
    ["allowOnce", "once"],
    ["allowAlways", "always"],
    ["deny", "deny"],
  ] as const)("%s answers the open question", async (intent, recorded) => {
    const a = fakePane({ questions: 1 });
    const e = env({ a: a.actions }, "a");
    expect(await runAgentIntent(intent, e)).toBe(true);
    expect(a.state.answers).toEqual([recorded]);
    // No question left: the next answer is refused.
    expect(await runAgentIntent(intent, e)).toBe(false);
  });

  test("new conversation asks the active agent, not the others, and keeps what is typed", async () => {
    const a = fakePane({ text: "draft" });
    const b = fakePane({});
    const e = env({ a: a.actions, b: b.actions }, "a");
    expect(await runAgentIntent("newConversation", e)).toBe(true);
    expect(a.state).toMatchObject({ startedOver: 1, text: "draft", sent: [] });
    expect(b.state.startedOver).toBe(0);
  });

  test("new conversation is refused for an agent that no longer runs, and for a pane that cannot start over", async () => {
    const ended = fakePane({ running: false });
    const e = env({ a: ended.actions }, "a");
    expect(agentIntentReady("newConversation", e)).toBe(false);
    expect(await runAgentIntent("newConversation", e)).toBe(false);
    expect(ended.state.startedOver).toBe(0);

    const { startOver: _startOver, canStartOver: _canStartOver, ...without } = fakePane({}).actions;
    expect(await runAgentIntent("newConversation", env({ a: without }, "a"))).toBe(false);
  });

  test("next and previous agent make the neighbour active and give it the keyboard", async () => {
    const a = fakePane({});
    const b = fakePane({});
    const e = env({ a: a.actions, b: b.actions }, "a");
    expect(await runAgentIntent("nextAgent", e)).toBe(true);
    expect(e.revealed).toEqual(["b"]);
    expect(b.state.focused).toBe(1);
    expect(await runAgentIntent("previousAgent", e)).toBe(true);
    expect(e.revealed).toEqual(["b", "a"]);
  });

  test.each(["send", "stop", "clear", "newConversation", "allowOnce", "deny", "nextAgent", "previousAgent"] as AgentIntent[])(
    "%s is refused with no agent pane open",
    async (intent) => {
      const e = env({}, "editor-1");
      expect(agentIntentReady(intent, e)).toBe(false);
      expect(await runAgentIntent(intent, e)).toBe(false);
    },
  );

  test("with two agents and a non-agent pane active, send acts on neither", async () => {
    const a = fakePane({ text: "one" });
    const b = fakePane({ text: "two" });
    const e = env({ a: a.actions, b: b.actions }, "editor-1");
    expect(await runAgentIntent("send", e)).toBe(false);
    expect([...a.state.sent, ...b.state.sent]).toEqual([]);
  });
});
