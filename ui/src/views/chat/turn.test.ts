import { describe, expect, it } from "vitest";
import { chatChoices } from "./choices";
import { turnMode, turnOf, turnSummary } from "./turn";

const MODES = ["manual", "editAuto", "plan", "auto"];

describe("a Codex chat's next turn", () => {
  it("is read from the session's info, and nothing else is", () => {
    expect(turnOf({ models: [], turn: { effort: "high", model: "gpt-x", planMode: false, sandbox: "workspace-write" } })).toEqual({
      effort: "high",
      model: "gpt-x",
      planMode: false,
      sandbox: "workspace-write",
    });
    expect(turnOf({ turn: { effort: null, model: null, planMode: false, sandbox: null } })).toEqual({ effort: null, model: null, planMode: false, sandbox: null });
    for (const info of [null, {}, { turn: null }, { turn: "x" }, "turn"]) expect(turnOf(info)).toBeNull();
  });

  it.each([
    // [sandbox, planMode, asked, shown]
    [null, false, "plan", ""],
    ["read-only", true, "", "plan"],
    ["read-only", false, "plan", "manual"],
    ["workspace-write", false, "auto", "auto"],
    ["workspace-write", false, "manual", "editAuto"],
    ["workspace-write", false, "", "editAuto"],
    ["danger-full-access", false, "auto", ""],
  ])("with sandbox %s and plan mode %s, asked %s, shows %s", (sandbox, planMode, asked, shown) => {
    expect(turnMode({ effort: null, model: null, planMode, sandbox }, asked, MODES)).toBe(shown);
  });

  it("takes the mode's sandbox from the detected arguments", () => {
    const modeArgs = { manual: ["--sandbox=read-only"], auto: ["--sandbox=danger-full-access", "--ask-for-approval=never"] };
    expect(turnMode({ effort: null, model: null, planMode: false, sandbox: "danger-full-access" }, "", ["manual", "auto"], modeArgs)).toBe("auto");
  });

  it("says what the next turn runs with", () => {
    expect(turnSummary({ effort: "high", model: "gpt-x", planMode: true, sandbox: "read-only" }, "Plan")).toBe("Next turn: gpt-x, high effort, Plan");
    expect(turnSummary({ effort: null, model: null, planMode: false, sandbox: null }, "")).toBe("Next turn: default model, default effort");
  });
});

describe("the chat's pickers", () => {
  const check = { modesUnavailable: { manual: "no untrusted" }, effortsUnavailable: { max: "no max" } };
  const record = { modeArgs: { manual: [], editAuto: [], plan: [], auto: [] }, effortArgs: { low: [], medium: [], high: [], xhigh: [], max: [] } };
  const modes = (c: { modes: { value: string }[] }) => c.modes.map((m) => m.value);

  it("keep a Codex chat's modes, whose command line has no option the check refused, and drop refused efforts", () => {
    const c = chatChoices("codex", { id: "codex", name: "Codex CLI", ...record, flagCheck: check });
    expect([modes(c), c.efforts]).toEqual([["manual", "editAuto", "plan"], ["low", "medium", "high", "xhigh"]]);
  });

  it("say of a Codex chat that a turn cannot ask, and offer its two writing modes as one", () => {
    const c = chatChoices("codex", { id: "codex", name: "Codex CLI", ...record });
    expect(c.modes.find((m) => m.value === "manual")?.label).toBe("Read only (refuses changes)");
    expect(c.modes.some((m) => m.value === "auto")).toBe(false);
    expect(c.modeNote).toMatch(/cannot stop to ask you: Read only refuses changes instead of asking/);
    expect(chatChoices("claude", { id: "claude", name: "Claude Code", ...record }).modeNote).toBeNull();
  });

  it("drop what the check refused for Claude Code, whose chat takes its mode as an option", () => {
    const c = chatChoices("claude", { id: "claude", name: "Claude Code", ...record, flagCheck: check });
    expect([modes(c), c.efforts]).toEqual([["editAuto", "plan", "auto"], ["low", "medium", "high", "xhigh"]]);
  });

  it("offer everything before detection, nothing an engine has no arguments for, and ignore a check that failed", () => {
    expect(modes(chatChoices("codex", undefined))).toEqual(["manual", "editAuto", "plan"]);
    expect(chatChoices("x", { id: "x", name: "X", modeArgs: null, effortArgs: null })).toEqual({ modes: [], efforts: [], modeNote: null });
    const failed = chatChoices("claude", { id: "claude", name: "Claude Code", ...record, flagCheck: { ...check, error: "no help" } });
    expect([modes(failed), failed.efforts.length]).toEqual([MODES, 5]);
  });
});
