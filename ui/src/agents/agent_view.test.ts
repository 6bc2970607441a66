import { describe, expect, it } from "vitest";
import { planViews, trustQuestionTitle, wantedView } from "./agent_view";

describe("wantedView", () => {
  const settings = (values: Record<string, unknown>) => (key: string) => values[key];
  it.each([
    ["claude", { "agents.claudeView": "chat" }, "chat"],
    ["claude", { "agents.claudeView": "terminal", "agents.codexView": "chat" }, "terminal"],
    ["codex", { "agents.codexView": "chat" }, "chat"],
    ["codex", { "agents.claudeView": "chat" }, "terminal"],
    // Engines without a structured mode always run in a terminal.
    ["gemini", { "agents.claudeView": "chat", "agents.codexView": "chat" }, "terminal"],
  ])("%s with %j opens in the %s view", (engine, values, view) => {
    expect(wantedView(engine, settings(values))).toBe(view);
  });
});

describe("planViews", () => {
  const wanted = [
    { engine: "claude", view: "chat" as const },
    { engine: "codex", view: "chat" as const },
    { engine: "claude", view: "chat" as const },
    { engine: "gemini", view: "terminal" as const },
  ];
  it("gives the chat view only in a trusted folder", () => {
    expect(planViews(wanted, "trusted", "ask")).toEqual({ ask: null, views: ["chat", "chat", "chat", "terminal"] });
    expect(planViews(wanted, "restricted", "ask")).toEqual({ ask: null, views: ["terminal", "terminal", "terminal", "terminal"] });
  });

  it("asks about an undecided folder once, naming each engine that wants a chat once", () => {
    expect(planViews(wanted, "undecided", "ask").ask).toEqual(["claude", "codex"]);
    expect(planViews(wanted, "undecided", "terminal")).toEqual({ ask: null, views: ["terminal", "terminal", "terminal", "terminal"] });
    expect(planViews([{ engine: "gemini", view: "terminal" }], "undecided", "ask").ask).toBeNull();
  });

  it("words the question with the folder and the engines", () => {
    expect(trustQuestionTitle("project", ["Claude Code", "Codex CLI"])).toBe('Trust "project" to open Claude Code and Codex CLI as a chat?');
  });
});
