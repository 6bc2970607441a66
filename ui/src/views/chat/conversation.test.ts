import { describe, expect, it } from "vitest";
import { Conversation, oldestTimestamp, resultLine, type ChatEvent } from "./conversation";

const msg = (data: unknown): ChatEvent => ({ event: "message", data });
const streamEvent = (event: unknown) => msg({ type: "stream_event", event });
const assistant = (id: string, content: unknown[], uuid?: string) => msg({ type: "assistant", message: { id, role: "assistant", content }, ...(uuid ? { uuid } : {}) });
const toolResult = (id: string, content: unknown, isError = false) =>
  msg({ type: "user", message: { role: "user", content: [{ type: "tool_result", tool_use_id: id, content, is_error: isError }] } });

const shape = (c: Conversation) =>
  c.items.map((i) => {
    switch (i.kind) {
      case "user":
        return `user:${i.text}${i.local ? " (local)" : ""}`;
      case "text":
      case "thinking":
        return `${i.kind}${i.streaming ? "~" : ""}:${i.text}`;
      case "tool":
        return `tool:${i.name}#${i.id}${i.result ? `=>${i.result.isError ? "error:" : ""}${i.result.content}` : ""}`;
      case "result":
        return `result:${i.ok ? "ok" : "failed"}`;
      case "note":
        return `note:${i.tone}:${i.text}`;
    }
  });

// A Claude Code answer as it streams: the partial text grows, then the whole block replaces it.
const streamedAnswer = (id: string, parts: string[]) => [
  streamEvent({ type: "message_start", message: { id } }),
  streamEvent({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }),
  ...parts.map((text) => streamEvent({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text } })),
];

describe("streamed answers", () => {
  it("joins partial text and shows it as streaming until the whole block arrives", () => {
    const c = new Conversation();
    c.applyEvents(streamedAnswer("m1", ["Hel", "lo ", "there"]));
    expect(shape(c)).toEqual(["text~:Hello there"]);
    c.applyEvents([assistant("m1", [{ type: "text", text: "Hello there" }])]);
    expect(shape(c)).toEqual(["text:Hello there"]);
  });

  it("keeps the streamed rest of a message after its first block arrived whole", () => {
    const c = new Conversation();
    c.applyEvents([
      streamEvent({ type: "message_start", message: { id: "m1" } }),
      streamEvent({ type: "content_block_start", index: 0, content_block: { type: "thinking", thinking: "" } }),
      streamEvent({ type: "content_block_delta", index: 0, delta: { type: "thinking_delta", thinking: "pondering" } }),
      assistant("m1", [{ type: "thinking", thinking: "pondering" }]),
      streamEvent({ type: "content_block_start", index: 1, content_block: { type: "text", text: "" } }),
      streamEvent({ type: "content_block_delta", index: 1, delta: { type: "text_delta", text: "Ans" } }),
    ]);
    expect(shape(c)).toEqual(["thinking:pondering", "text~:Ans"]);
    c.applyEvents([assistant("m1", [{ type: "text", text: "Answer" }])]);
    expect(shape(c)).toEqual(["thinking:pondering", "text:Answer"]);
  });

  it("drops a partial answer that never completed once the turn is idle", () => {
    const c = new Conversation();
    c.applyEvents([...streamedAnswer("m1", ["half"]), { event: "state", state: "idle" }]);
    expect(shape(c)).toEqual([]);
  });
});

describe("tool calls", () => {
  it("pairs each call with its result, in call order, whatever order the results come in", () => {
    const c = new Conversation();
    c.applyEvents([
      assistant("m1", [{ type: "tool_use", id: "t1", name: "Read", input: { file_path: "/a" } }]),
      assistant("m1", [{ type: "tool_use", id: "t2", name: "Bash", input: { command: "ls" } }]),
      toolResult("t2", [{ type: "text", text: "a.txt" }]),
      toolResult("t1", "contents", false),
    ]);
    expect(shape(c)).toEqual(["tool:Read#t1=>contents", "tool:Bash#t2=>a.txt"]);
  });

  it("marks failed results and keeps a result whose call is not loaded", () => {
    const c = new Conversation();
    c.applyEvents([toolResult("gone", "boom", true)]);
    expect(shape(c)).toEqual(["tool:#gone=>error:boom"]);
  });

  it("shows a tool announced again in place with its latest input", () => {
    const c = new Conversation();
    const todo = (status: string) => assistant("codex-a-3", [{ type: "tool_use", id: "a-3", name: "TodoWrite", input: { todos: [{ content: "x", status }] } }]);
    c.applyEvents([todo("pending"), todo("completed")]);
    expect(c.items).toHaveLength(1);
    expect(c.items[0]).toMatchObject({ kind: "tool", input: { todos: [{ status: "completed" }] } });
  });
});

describe("questions", () => {
  const ask = (id: string) =>
    msg({ type: "control_request", request_id: id, request: { subtype: "can_use_tool", tool_name: "Write", input: { file_path: "/x" }, permission_suggestions: [{ type: "addRules" }] } });

  it("opens a question per permission request and closes it when withdrawn or answered", () => {
    const c = new Conversation();
    c.applyEvents([ask("r1"), ask("r2"), ask("r1")]);
    expect(c.questions.map((q) => [q.requestId, q.toolName, q.hasSuggestions])).toEqual([
      ["r1", "Write", true],
      ["r2", "Write", true],
    ]);
    c.applyEvents([msg({ type: "control_cancel_request", request_id: "r1" })]);
    c.answered("r2");
    expect(c.questions).toEqual([]);
  });

  it("takes the pending list and forgets every question when the agent exits", () => {
    const c = new Conversation();
    c.addPending([{ request: { subtype: "can_use_tool", tool_name: "Bash", input: {} }, request_id: "r9" }, { request_id: "bad" }]);
    expect(c.questions.map((q) => q.requestId)).toEqual(["r9"]);
    c.applyEvents([{ event: "state", state: "exited" }, { event: "exit", code: 0 }]);
    expect(c.questions).toEqual([]);
    expect(c.state).toBe("exited");
  });
});

describe("Codex turns in the shared shapes", () => {
  it("shows a translated turn: state, thinking, command with output, answer and usage", () => {
    const c = new Conversation();
    c.applyEvents([
      msg({ type: "system", subtype: "init", session_id: "0199a000-0000-7000-8000-000000000001" }),
      msg({ type: "user", message: { role: "user", content: [{ type: "text", text: "list files" }] }, parent_tool_use_id: null, session_id: "" }),
      msg({ type: "system", subtype: "session_state_changed", state: "running" }),
      assistant("codex-ab12cd34-item_0", [{ type: "thinking", thinking: "look first" }]),
      assistant("codex-ab12cd34-item_1", [{ type: "tool_use", id: "ab12cd34-item_1", name: "Bash", input: { command: "ls" } }]),
      msg({
        type: "user",
        message: { role: "user", content: [{ type: "tool_result", tool_use_id: "ab12cd34-item_1", content: "a\nb", is_error: false }] },
        parent_tool_use_id: null,
        tool_use_result: { stdout: "a\nb", exit_code: 0 },
      }),
      assistant("codex-ab12cd34-item_2", [{ type: "text", text: "Two files." }]),
      msg({ type: "system", subtype: "zolt_note", tone: "warning", text: "reconnecting" }),
      msg({ type: "result", subtype: "success", is_error: false, duration_ms: 2500, usage: { input_tokens: 10, cache_read_input_tokens: 4, output_tokens: 7 } }),
    ]);
    expect(c.conversationId).toBe("0199a000-0000-7000-8000-000000000001");
    expect(shape(c)).toEqual([
      "user:list files",
      "thinking:look first",
      "tool:Bash#ab12cd34-item_1=>a\nb",
      "text:Two files.",
      "note:warning:reconnecting",
      "result:ok",
    ]);
    expect((c.items[5] as { line: string }).line).toBe("Done in 2.5 s · 14 in · 7 out");
  });

  it("shows a failed turn with its error", () => {
    const c = new Conversation();
    c.applyEvents([msg({ type: "result", subtype: "error_during_execution", is_error: true, errors: ["model overloaded"], duration_ms: 10 })]);
    expect(c.items[0]).toMatchObject({ kind: "result", ok: false, errors: ["model overloaded"] });
  });
});

describe("replay, live events and history without duplicates", () => {
  const hello = assistant("m1", [{ type: "text", text: "Hi" }], "u-2");
  const question = msg({ type: "user", message: { role: "user", content: "hello" }, uuid: "u-1" });

  it("skips a live message the replay already held", () => {
    const c = new Conversation();
    c.applyEvents([question, hello]);
    c.applyEvents([hello, assistant("m2", [{ type: "text", text: "More" }], "u-3")]);
    expect(shape(c)).toEqual(["user:hello", "text:Hi", "text:More"]);
  });

  it("puts older history before the replay and leaves out what both hold", () => {
    const c = new Conversation();
    c.applyEvents([hello]);
    c.prependHistory([
      { type: "user", message: { role: "user", content: "earlier" }, uuid: "u-0", timestampMs: 100 },
      { type: "user", message: { role: "user", content: "hello" }, uuid: "u-1", timestampMs: 200 },
      { type: "assistant", message: { id: "m1", content: [{ type: "text", text: "Hi" }] }, uuid: "u-2", timestampMs: 300 },
    ]);
    expect(shape(c)).toEqual(["user:earlier", "user:hello", "text:Hi"]);
  });

  it("joins a loaded result to its call from the older page", () => {
    const c = new Conversation();
    c.applyEvents([toolResult("t1", "out")]);
    c.prependHistory([{ type: "assistant", message: { id: "m0", content: [{ type: "tool_use", id: "t1", name: "Bash", input: {} }] }, timestampMs: 5 }]);
    expect(shape(c)).toEqual(["tool:Bash#t1=>out"]);
  });

  it("reads recorded chat events as well as bare messages", () => {
    const c = new Conversation();
    c.prependHistory([{ event: "message", data: { type: "assistant", message: { id: "codex-1", content: [{ type: "text", text: "from the record" }] } }, timestampMs: 1 }]);
    expect(shape(c)).toEqual(["text:from the record"]);
  });

  it("shows what the user sent at once and once only when the agent repeats it", () => {
    const c = new Conversation();
    c.addLocalUser("do it", ["shot.png"]);
    expect(shape(c)).toEqual(["user:do it (local)"]);
    c.applyEvents([msg({ type: "user", message: { role: "user", content: [{ type: "image" }, { type: "text", text: "do it" }] }, uuid: "u-9" })]);
    expect(shape(c)).toEqual(["user:do it"]);
    expect(c.items[0]).toMatchObject({ attachments: ["shot.png"] });
  });

  it("clears the shown conversation on a reset", () => {
    const c = new Conversation();
    c.applyEvents([question, hello, msg({ type: "conversation_reset" }), hello]);
    expect(shape(c)).toEqual(["note:info:The conversation was cleared.", "text:Hi"]);
  });
});

describe("other events", () => {
  it("gathers consecutive stderr lines in one note and notes a failed exit", () => {
    const c = new Conversation();
    c.applyEvents([
      { event: "stderr", text: "warn 1\n" },
      { event: "stderr", text: "warn 2\n" },
      { event: "stderr", text: "   \n" },
      { event: "exit", code: 3 },
    ]);
    expect(shape(c)).toEqual(["note:warning:warn 1\nwarn 2", "note:error:The agent ended with code 3."]);
  });

  it.each([
    [{ subtype: "success", duration_ms: 1200, total_cost_usd: 0.01234, usage: { input_tokens: 1000, output_tokens: 20 } }, {}, "Done in 1.2 s · $0.0123 in total · 1,000 in · 20 out"],
    [{ subtype: "success", total_cost_usd: 0.0004 }, { previousTotalUsd: 0.0001 }, "Done · $0.0003"],
    [{ subtype: "success", total_cost_usd: 0.0002 }, { previousTotalUsd: 0 }, "Done · $0.0002"],
    [{ subtype: "success", total_cost_usd: 0.0002 }, { previousTotalUsd: 0.0009 }, "Done · $0.0002 in total"],
    [{ subtype: "error_max_turns", is_error: true }, {}, "Failed"],
    [{ subtype: "interrupted", is_error: true, duration_ms: 4100 }, { interrupted: true }, "Interrupted in 4.1 s"],
    [{ subtype: "success", usage: {} }, {}, "Done"],
  ])("writes the result line of %j %j", (result, facts, line) => {
    expect(resultLine(result, facts)).toBe(line);
  });

  const turnCosts = (c: Conversation) => c.items.flatMap((i) => (i.kind === "result" ? [i.line] : []));
  it("shows each turn's own cost once the process start was seen, else the total, labelled", () => {
    const seen = new Conversation();
    seen.applyEvents([
      { event: "info", info: { models: [] } },
      { event: "message", data: { type: "result", subtype: "success", total_cost_usd: 0.0002, uuid: "r1" } },
      { event: "message", data: { type: "result", subtype: "success", total_cost_usd: 0.0005, uuid: "r2" } },
    ]);
    expect(turnCosts(seen)).toEqual(["Done · $0.0002", "Done · $0.0003"]);
    const attachedLate = new Conversation();
    attachedLate.applyEvents([
      { event: "message", data: { type: "result", subtype: "success", total_cost_usd: 0.0005, uuid: "r2" } },
      { event: "message", data: { type: "result", subtype: "success", total_cost_usd: 0.0009, uuid: "r3" } },
    ]);
    expect(turnCosts(attachedLate)).toEqual(["Done · $0.0005 in total", "Done · $0.0004"]);
  });

  it("takes an interrupt for how the turn ended, not for a failure, and shows no diagnostics", () => {
    const interrupted = (result: Record<string, unknown>) => {
      const c = new Conversation();
      c.applyEvents([
        { event: "message", data: { type: "user", message: { role: "user", content: [{ type: "text", text: "[Request interrupted by user]" }] } } },
        { event: "message", data: result },
      ]);
      return shape(c);
    };
    const claude = { type: "result", subtype: "error_during_execution", is_error: true, duration_ms: 4000, errors: ["[ede_diagnostic] result_type=user last_content_type=n/a stop_reason=null"] };
    expect(interrupted(claude)).toEqual(["note:info:Interrupted.", "result:ok"]);
    const c = new Conversation();
    c.applyEvents([msg({ type: "user", message: { role: "user", content: "[Request interrupted by user for tool use]" } }), msg(claude)]);
    expect(c.items[1]).toMatchObject({ kind: "result", ok: true, line: "Interrupted in 4.0 s", errors: [] });
    expect(interrupted({ type: "result", subtype: "interrupted", is_error: true, duration_ms: 4100 })).toEqual(["note:info:Interrupted.", "result:ok"]);
    // Asked from the view, the turn's end is an interrupt even without the agent's words for it.
    const asked = new Conversation();
    asked.interruptAsked();
    asked.applyMessage(claude);
    expect(asked.items).toMatchObject([{ kind: "result", ok: true, line: "Interrupted in 4.0 s", errors: [] }]);
    // A real failure keeps its errors, less the diagnostics.
    const failed = new Conversation();
    failed.applyMessage({ ...claude, errors: ["[ede_diagnostic] result_type=user", "rate limited"] });
    expect(failed.items).toMatchObject([{ kind: "result", ok: false, line: "Failed in 4.0 s", errors: ["rate limited"] }]);
  });

  it("shows the program's own model switch as the note it printed, not as the user's words", () => {
    const c = new Conversation();
    c.applyMessage({ type: "user", message: { role: "user", content: "/model claude-sonnet-4-5" } });
    c.applyMessage({ type: "user", message: { role: "user", content: "<local-command-stdout>Set model to `claude-sonnet-4-5`</local-command-stdout>" } });
    expect(shape(c)).toEqual(["note:info:Set model to `claude-sonnet-4-5`"]);
    // Typed here, the command shows as the user's.
    const typed = new Conversation();
    typed.addLocalUser("/model opus", []);
    typed.applyMessage({ type: "user", message: { role: "user", content: "/model opus" } });
    expect(typed.items).toMatchObject([{ kind: "user", text: "/model opus" }]);
  });

  it("finds the oldest history time to page before", () => {
    expect(oldestTimestamp([{ timestampMs: 30 }, { timestampMs: 10 }, { timestampMs: -1 }, {}, 7])).toBe(10);
    expect(oldestTimestamp([{}])).toBeNull();
  });
});
