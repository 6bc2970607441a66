import { describe, expect, it } from "vitest";
import {
  agentLaunchArgs,
  buildLaunchRequests,
  disabledWarning,
  leaveOutDisabled,
  paneTitle,
  presetTitle,
  PRESETS,
  ROLE_SUGGESTIONS,
  sessionPaneParams,
  type LauncherForm,
} from "./launch_requests";

const engines = [
  { id: "claude", name: "Claude Code" },
  { id: "codex", name: "Codex CLI" },
];
const teammates = [{ id: 12, name: "Mira", role: "Review", engine: "codex", model: "gpt-5" }];
const terminal = () => "terminal" as const;

function form(fields: Partial<LauncherForm> = {}): LauncherForm {
  return {
    slots: [{ engine: "claude", profileId: null, role: "", resume: false }],
    mode: null,
    effort: null,
    model: "",
    isolation: "shared",
    objective: "",
    ...fields,
  };
}

describe("the disabled-engine warning", () => {
  const table: [string[], string | null][] = [
    [[], null],
    [["Codex CLI"], "Codex CLI is disabled in Extensions: not started."],
    [["Codex CLI", "Gemini CLI"], "Codex CLI, Gemini CLI are disabled in Extensions: not started."],
  ];
  it.each(table)("for %j", (names, expected) => {
    expect(disabledWarning(names)).toBe(expected);
  });

  it("leaves out the requests of switched-off engines and names each engine once", () => {
    const requests = [{ engine: "claude" }, { engine: "codex" }, { engine: "codex" }, { engine: "gemini" }];
    const names: Record<string, string> = { claude: "Claude Code", codex: "Codex CLI", gemini: "Gemini CLI" };
    const { kept, warning } = leaveOutDisabled(requests, (e) => e !== "claude", (e) => names[e]);
    expect(kept).toEqual([{ engine: "claude" }]);
    expect(warning).toBe("Codex CLI, Gemini CLI are disabled in Extensions: not started.");
  });
});

describe("buildLaunchRequests", () => {
  it("builds one request of the form's settings per slot", () => {
    const [request] = buildLaunchRequests(
      form({ mode: "plan", effort: "high", model: " opus ", slots: [{ engine: "claude", profileId: null, role: " Tests ", resume: true }] }),
      engines,
      teammates,
      "/work/repo",
      terminal,
    );
    expect(request).toEqual({
      engine: "claude",
      name: "Claude Code",
      role: "Tests",
      folder: "/work/repo",
      task: null,
      mode: "plan",
      effort: "high",
      model: "opus",
      conversation: null,
      fork: false,
      worktree: false,
      profile: null,
      view: "terminal",
      resume: true,
    });
  });

  it("numbers agents of the same engine and asks a worktree for each with that isolation", () => {
    const slots = [
      { engine: "claude", profileId: null, role: "Architect", resume: false },
      { engine: "claude", profileId: null, role: "", resume: false },
      { engine: "codex", profileId: null, role: "", resume: false },
      { engine: "", profileId: null, role: "Ignored", resume: false },
    ];
    const requests = buildLaunchRequests(form({ slots, isolation: "worktree" }), engines, [], "/r", terminal);
    expect(requests.map((r) => [r.name, r.role, r.worktree])).toEqual([
      ["Claude Code", "Architect", true],
      ["Claude Code 2", null, true],
      ["Codex CLI", null, true],
    ]);
  });

  it("launches a teammate as itself, with its engine, role and model unless the form names others", () => {
    const slots = [
      { engine: "", profileId: 12, role: "", resume: false },
      { engine: "", profileId: 12, role: "Docs", resume: false },
    ];
    const requests = buildLaunchRequests(form({ slots }), engines, teammates, "/r", terminal);
    expect(requests.map((r) => [r.engine, r.name, r.role, r.model, r.profile])).toEqual([
      ["codex", "Mira", "Review", "gpt-5", 12],
      ["codex", "Mira", "Docs", "gpt-5", 12],
    ]);
  });

  it("sends the shared objective first, with who else is on the team and where they work", () => {
    const slots = [
      { engine: "claude", profileId: null, role: "Architect", resume: false },
      { engine: "codex", profileId: null, role: "Tests", resume: false },
    ];
    const [one, two] = buildLaunchRequests(form({ slots, objective: "  Add dark mode  ", isolation: "worktree" }), engines, [], "/r", terminal);
    expect(one.task).toMatch(/^Add dark mode\n\nYou are Claude Code · Architect, one of a team of 2\. The others: Codex CLI · Tests\. Each of you works in a git worktree of your own/);
    expect(two.task).toMatch(/You are Codex CLI · Tests, one of a team of 2\. The others: Claude Code · Architect\./);
    const [solo] = buildLaunchRequests(form({ objective: "Fix the bug" }), engines, [], "/r", terminal);
    expect(solo.task).toBe("Fix the bug");
    const [shared] = buildLaunchRequests(form({ slots, objective: "x" }), engines, [], "/r", terminal);
    expect(shared.task).toMatch(/You all change the same checkout/);
  });

  it("asks each engine's view", () => {
    const slots = [
      { engine: "claude", profileId: null, role: "", resume: false },
      { engine: "codex", profileId: null, role: "", resume: false },
    ];
    const requests = buildLaunchRequests(form({ slots }), engines, [], null, (e) => (e === "claude" ? "chat" : "terminal"));
    expect(requests.map((r) => r.view)).toEqual(["chat", "terminal"]);
  });
});

describe("pane parameters and agent_launch arguments", () => {
  const [request] = buildLaunchRequests(
    form({ slots: [{ engine: "codex", profileId: null, role: "Review", resume: false }], mode: "auto", objective: "Go" }),
    engines,
    [],
    "/r",
    terminal,
  );

  it("titles the pane name · role", () => {
    expect(paneTitle("Codex CLI", "Review")).toBe("Codex CLI · Review");
    expect(paneTitle("Codex CLI", null)).toBe("Codex CLI");
    expect(sessionPaneParams(request, "wt-1")).toMatchObject({ kind: "agent", title: "Codex CLI · Review", agentId: "codex", sessionId: null, worktreeId: "wt-1", view: "terminal", launch: true });
  });

  it("turns the saved parameters into the command's arguments", () => {
    expect(agentLaunchArgs(sessionPaneParams(request, "wt-1"), 100, 30)).toEqual({
      agentId: "codex",
      cwd: "/r",
      cols: 100,
      rows: 30,
      resume: false,
      profileId: null,
      task: "Go",
      mode: "auto",
      effort: null,
      model: null,
      conversationId: null,
      fork: false,
      worktreeId: "wt-1",
    });
    // Empty texts and wrong types are sent as absent values.
    expect(agentLaunchArgs({ agentId: "claude", cwd: "", task: "", profileId: "7", resume: "yes" }, 80, 24)).toMatchObject({
      cwd: null,
      task: null,
      profileId: null,
      resume: false,
    });
  });
});

describe("presets and roles", () => {
  it("names the presets and the role suggestions", () => {
    expect(PRESETS.map(presetTitle)).toEqual(["Preset: Solo (1 agent)", "Preset: Pair (2 agents)", "Preset: Trio (3 agents)", "Preset: Workbench (4 agents)"]);
    expect(ROLE_SUGGESTIONS).toEqual(["Architect", "Implementation", "Research", "Review", "Tests", "Docs"]);
  });
});
