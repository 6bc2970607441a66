import { describe, expect, it } from "vitest";
import { alikeModeNotes, effortChoices, fitToEngine, keptChoice, launchEngines, modeChoices, modelNotes, unavailableNotes, type EngineCapabilities } from "./launch_choices";
import { buildLaunchRequests } from "./launch_requests";

const modeArgs = { manual: ["--m"], editAuto: ["--e"], plan: ["--p"], auto: ["--a"] };
const effortArgs = { low: ["l"], medium: ["m"], high: ["h"], xhigh: ["x"], max: ["x2"] };
const claude: EngineCapabilities = { id: "claude", name: "Claude Code", acceptsModel: true, modeArgs, effortArgs, flagCheck: { error: null, modesUnavailable: {}, effortsUnavailable: {} } };
// An installed Codex whose help no longer lists the approval value three modes use, nor "max".
const reason = "`codex --help` does not list untrusted for --ask-for-approval (it lists on-request, never)";
const codex: EngineCapabilities = {
  id: "codex",
  name: "Codex CLI",
  acceptsModel: true,
  modeArgs,
  effortArgs,
  flagCheck: { error: null, modesUnavailable: { editAuto: reason, manual: reason, plan: reason }, effortsUnavailable: { max: "no max" } },
};
const gemini: EngineCapabilities = { id: "gemini", name: "Gemini CLI", acceptsModel: true, modeArgs: null, effortArgs: null, flagCheck: null };
const opencode: EngineCapabilities = { id: "opencode", name: "OpenCode", acceptsModel: false, modeArgs: null, effortArgs: null, flagCheck: null };

const offered = (c: ReturnType<typeof modeChoices>) => c.choices.filter((x) => !x.unavailable.length).map((x) => x.value);
const shown = (c: ReturnType<typeof modeChoices>) => c.choices.map((x) => x.value);

describe("the launcher's modes and efforts per engine", () => {
  const table: [string, EngineCapabilities[], string[], string[], string[], string[]][] = [
    // engines, modes listed, modes offered, efforts listed, efforts offered
    ["Claude Code", [claude], ["manual", "editAuto", "plan", "auto"], ["manual", "editAuto", "plan", "auto"], ["low", "medium", "high", "xhigh", "max"], ["low", "medium", "high", "xhigh", "max"]],
    ["a Codex whose help lacks values", [codex], ["manual", "editAuto", "plan", "auto"], ["auto"], ["low", "medium", "high", "xhigh", "max"], ["low", "medium", "high", "xhigh"]],
    ["Gemini CLI", [gemini], [], [], [], []],
    ["Claude Code with Gemini CLI", [claude, gemini], ["manual", "editAuto", "plan", "auto"], ["manual", "editAuto", "plan", "auto"], ["low", "medium", "high", "xhigh", "max"], ["low", "medium", "high", "xhigh", "max"]],
    ["Claude Code with that Codex", [claude, codex], ["manual", "editAuto", "plan", "auto"], ["auto"], ["low", "medium", "high", "xhigh", "max"], ["low", "medium", "high", "xhigh"]],
  ];
  it.each(table)("for %s", (_, engines, modesListed, modesOffered, effortsListed, effortsOffered) => {
    expect(shown(modeChoices(engines))).toEqual(modesListed);
    expect(offered(modeChoices(engines))).toEqual(modesOffered);
    expect(shown(effortChoices(engines))).toEqual(effortsListed);
    expect(offered(effortChoices(engines))).toEqual(effortsOffered);
  });

  it("names the engine and the flag check's reason of a mode that cannot be chosen", () => {
    const plan = modeChoices([claude, codex]).choices.find((c) => c.value === "plan");
    expect(plan?.unavailable).toEqual([`Codex CLI: ${reason}`]);
  });

  it("says each reason once, with the choices it rules out", () => {
    expect(unavailableNotes(modeChoices([claude, codex]))).toEqual([`Ask before acting, Accept edits and Plan only are unavailable: Codex CLI: ${reason}.`]);
    expect(unavailableNotes(effortChoices([codex]), "Effort ")).toEqual(["Effort Max is unavailable: Codex CLI: no max."]);
    expect(unavailableNotes(modeChoices([claude]))).toEqual([]);
  });

  it("says which engines start with their own defaults", () => {
    expect(modeChoices([claude, gemini]).notes).toEqual(["Gemini CLI has no permission modes ZOLT can set: it starts in its own default mode."]);
    expect(effortChoices([gemini]).notes).toEqual(["Gemini CLI has no reasoning-effort setting ZOLT can pass: it starts with its own default."]);
    expect(modelNotes([claude, opencode])).toEqual(["OpenCode has no documented model flag: it starts with its own model."]);
  });

  it("lets the catalogue decide when the flag check could not read the help", () => {
    const unread = { ...codex, flagCheck: { error: "not checked: the version could not be read", modesUnavailable: {}, effortsUnavailable: {} } };
    expect(offered(modeChoices([unread]))).toEqual(["manual", "editAuto", "plan", "auto"]);
  });

  it("falls back to the engine default when the chosen value is no longer offered", () => {
    expect(keptChoice("plan", modeChoices([claude]))).toBe("plan");
    expect(keptChoice("plan", modeChoices([codex]))).toBe("");
    expect(keptChoice("plan", modeChoices([gemini]))).toBe("");
    expect(keptChoice("", modeChoices([claude]))).toBe("");
  });

  it("lists each engine of the launch once, in slot order", () => {
    expect(launchEngines(["codex", "", "claude", "codex"], [claude, codex]).map((e) => e.id)).toEqual(["codex", "claude"]);
  });
});

describe("the requests of a mixed launch", () => {
  it("give each engine only the mode, effort and model it can take", () => {
    const slot = (engine: string) => ({ engine, profileId: null, role: "", resume: false });
    const requests = buildLaunchRequests(
      { slots: [slot("claude"), slot("gemini"), slot("opencode"), slot("codex")], mode: "plan", effort: "max", model: "m1", isolation: "shared", objective: "" },
      [claude, gemini, opencode, codex],
      [],
      null,
      () => "terminal",
    );
    expect(requests.map((r) => [r.engine, r.mode, r.effort, r.model])).toEqual([
      ["claude", "plan", "max", "m1"],
      ["gemini", null, null, "m1"],
      ["opencode", null, null, null],
      ["codex", null, null, "m1"],
    ]);
    expect(fitToEngine(undefined, { mode: "plan", effort: "low", model: "x" })).toEqual({ mode: "plan", effort: "low", model: "x" });
  });
});

describe("modes an engine starts alike", () => {
  const codex = {
    id: "codex",
    name: "Codex CLI",
    planNote: "[Plan mode] …",
    modeArgs: {
      manual: ["--sandbox=read-only", "--ask-for-approval=on-request"],
      editAuto: ["--sandbox=workspace-write", "--ask-for-approval=on-request"],
      plan: ["--sandbox=read-only", "--ask-for-approval=on-request"],
      auto: ["--sandbox=workspace-write", "--ask-for-approval=never"],
    },
  };
  it("names a plan mode that is another mode with a request for a plan", () => {
    expect(alikeModeNotes([codex])).toEqual([
      "Codex CLI has no plan option: Plan only starts it as Ask before acting does, and puts a request for a plan before the task.",
    ]);
    expect(modeChoices([codex]).notes).toContain(alikeModeNotes([codex])[0]);
  });
  it("names two modes the installed version starts with the same options", () => {
    const older = { ...codex, modeArgs: { ...codex.modeArgs, auto: codex.modeArgs.editAuto } };
    expect(alikeModeNotes([older])[1]).toBe("Codex CLI starts Accept edits and Full auto alike: its installed version has no options that tell them apart.");
  });
  it("says nothing of engines whose modes all differ", () => {
    const claude = { id: "claude", name: "Claude Code", modeArgs: { manual: ["a"], editAuto: ["b"], plan: ["c"], auto: ["d"] } };
    expect(alikeModeNotes([claude])).toEqual([]);
  });
});
