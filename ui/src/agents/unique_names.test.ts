import { describe, expect, it } from "vitest";
import { nameOfTitle, uniqueAgentNames } from "./unique_names";
import type { LaunchRequest } from "./launch_requests";

const request = (engine: string, name: string, profile: number | null = null): LaunchRequest => ({
  engine,
  name,
  role: null,
  folder: "/w",
  task: null,
  mode: null,
  effort: null,
  model: null,
  conversation: null,
  fork: false,
  worktree: false,
  profile,
  view: "terminal",
  resume: false,
});
const names: Record<string, string> = { claude: "Claude Code", gemini: "Gemini CLI", x: "A.B (c)" };
const engineName = (e: string) => names[e] ?? e;

describe("uniqueAgentNames", () => {
  it.each([
    ["a first agent keeps the plain name", [], [request("claude", "Claude Code")], ["Claude Code"]],
    ["a fifth launch of one agent is number 5", ["Claude Code", "Claude Code 2", "Claude Code 3", "Claude Code 4"], [request("claude", "Claude Code")], ["Claude Code 5"]],
    ["a batch numbered from 1 goes on from the window's agents", ["Gemini CLI · Tests"], [request("gemini", "Gemini CLI"), request("gemini", "Gemini CLI 2")], ["Gemini CLI 2", "Gemini CLI 3"]],
    ["a freed number is taken again", ["Claude Code", "Claude Code 3"], [request("claude", "Claude Code")], ["Claude Code 2"]],
    ["teammates and chosen names stay", ["Ada"], [request("claude", "Ada", 4), request("claude", "My helper")], ["Ada", "My helper"]],
    ["engine names with pattern characters", ["A.B (c)"], [request("x", "A.B (c)")], ["A.B (c) 2"]],
    ["other engines do not count", ["Claude Code"], [request("gemini", "Gemini CLI")], ["Gemini CLI"]],
  ])("%s", (_what, taken, requests, expected) => {
    expect(uniqueAgentNames(requests, taken, engineName).map((r) => r.name)).toEqual(expected);
  });

  it("reads the name part of a pane title", () => {
    expect(nameOfTitle("Claude Code 2 · Review")).toBe("Claude Code 2");
    expect(nameOfTitle("Gemini CLI")).toBe("Gemini CLI");
  });
});
