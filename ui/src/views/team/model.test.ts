import { describe, expect, it } from "vitest";
import {
  checkOneLine,
  checkTeammate,
  checkTeammateFolder,
  EMPTY_FORM,
  fieldOfError,
  folderInWorkspace,
  isModelName,
  runOutcome,
  type AgentRun,
  type EngineInfo,
} from "./model";

const engine = (id: string, name: string, acceptsPrompt: boolean, acceptsBriefFlag: boolean): EngineInfo => ({
  id,
  name,
  installed: true,
  acceptsPrompt,
  acceptsBriefFlag,
  acceptsModel: true,
});
const ENGINES = [engine("claude", "Claude Code", true, true), engine("aider", "Aider", false, false)];

describe("checkOneLine", () => {
  it.each([
    ["a".repeat(40), true, { ok: true, value: "a".repeat(40) }],
    ["a".repeat(41), true, { ok: false, message: "The name is longer than 40 characters" }],
    ["   ", true, { ok: false, message: "The name is required" }],
    ["", false, { ok: true, value: "" }],
    ["  Ann  ", true, { ok: true, value: "Ann" }],
    ["A\tB", true, { ok: false, message: "The name must be a single line without control characters" }],
    ["A\u0085B", true, { ok: false, message: "The name must be a single line without control characters" }],
    // Forty characters outside the basic plane are forty, not eighty.
    ["😀".repeat(40), true, { ok: true, value: "😀".repeat(40) }],
  ])("%j (required %s)", (text, required, expected) => {
    expect(checkOneLine("The name", text, 40, required)).toEqual(expected);
  });
});

describe("checkTeammateFolder", () => {
  it.each([
    ["", { ok: true, value: "" }],
    ["  ", { ok: true, value: "" }],
    ["src\\app", { ok: true, value: "src/app" }],
    ["./src//app/ ", { ok: true, value: "src/app" }],
    [" a / b ", { ok: true, value: "a/b" }],
    ["/etc", { ok: false, message: "the folder must be relative to the workspace root: /etc" }],
    ["C:\\work", { ok: false, message: "the folder must be relative to the workspace root: C:\\work" }],
    ["src/../..", { ok: false, message: "the folder must stay inside the workspace: src/../.." }],
    ["src/a|b", { ok: false, message: "not a valid folder name: a|b" }],
    ["x".repeat(241), { ok: false, message: "the folder path is too long" }],
    ["x".repeat(240), { ok: true, value: "x".repeat(240) }],
  ])("%j", (text, expected) => {
    expect(checkTeammateFolder(text)).toEqual(expected);
  });
});

describe("isModelName", () => {
  it.each([
    ["opus", true],
    ["gpt-5.1-codex", true],
    ["openai/gpt-4o@2024:x_y", true],
    ["-opus", false],
    ["op us", false],
    ["", false],
    ["a".repeat(80), true],
    ["a".repeat(81), false],
  ])("%j → %s", (text, expected) => expect(isModelName(text)).toBe(expected));
});

describe("checkTeammate", () => {
  const form = { ...EMPTY_FORM, name: "Reviewer", engine: "claude" };
  it.each([
    ["a valid teammate", form, {}],
    ["no name", { ...form, name: "" }, { name: "The name is required" }],
    ["an unknown engine", { ...form, engine: "Claude" }, { engine: "unknown engine: Claude" }],
    ["a brief for an engine that cannot take one", { ...form, engine: "aider", brief: "be brief" }, {
      brief: "Aider has no documented way to receive a brief from ZOLT; leave the brief empty for this engine",
    }],
    ["an empty brief for that engine", { ...form, engine: "aider", brief: "  " }, {}],
    ["a brief with a lone carriage return", { ...form, brief: "a\rb" }, { brief: "the brief contains control characters" }],
    ["a brief with CR LF line ends", { ...form, brief: "a\r\nb\tc" }, {}],
    ["a brief of 12000 characters", { ...form, brief: "b".repeat(12000) }, {}],
    ["a brief too long", { ...form, brief: "b".repeat(12001) }, { brief: "the brief is longer than 12000 characters" }],
    ["a model with a space", { ...form, model: "big model" }, { model: "not a model name: big model" }],
    ["several problems at once", { ...form, name: "x".repeat(41), role: "a\nb", folder: "../up" }, {
      name: "The name is longer than 40 characters",
      role: "The role must be a single line without control characters",
      folder: "the folder must stay inside the workspace: ../up",
    }],
  ])("%s", (_, input, expected) => {
    expect(checkTeammate(input, ENGINES)).toEqual(expected);
  });
});

describe("fieldOfError", () => {
  it.each([
    ["invalid input: The name is required", "name"],
    ["already exists: a teammate named Ann already exists", "name"],
    ["a teammate named Ann already exists", "name"],
    ["invalid input: The role is longer than 60 characters", "role"],
    ["invalid input: unknown engine: foo", "engine"],
    ["invalid input: the brief contains control characters", "brief"],
    ["invalid input: Aider has no documented way to receive a brief from ZOLT; leave the brief empty for this engine", "brief"],
    ["invalid input: OpenCode has no documented model flag; leave the model empty", "model"],
    ["invalid input: not a model name: a b", "model"],
    ["invalid input: not a valid folder name: a|b", "folder"],
    ["invalid input: the folder path is too long", "folder"],
    ["not found: teammate 9", null],
  ])("%j → %s", (message, field) => expect(fieldOfError(message)).toBe(field));
});

describe("folderInWorkspace", () => {
  it.each([
    [["/w"], "/w/src/app", "src/app"],
    [["/w"], "/w", ""],
    [["/w/"], "/w/src/", "src"],
    [["/w"], "/w-other/src", null],
    [["/w"], "/elsewhere", null],
    [["/w", "/w/lib"], "/w/lib/x", "x"],
    [[], "/w", null],
  ])("%j %j → %j", (roots, picked, expected) => expect(folderInWorkspace(roots, picked)).toBe(expected));
});

describe("runOutcome", () => {
  const run = (over: Partial<AgentRun>): AgentRun => ({
    id: 1,
    profileId: 1,
    engine: "claude",
    cwd: "/w",
    task: null,
    startedMs: 0,
    endedMs: null,
    exitCode: null,
    endReason: null,
    ...over,
  });
  it.each([
    [run({}), 65_000, "running for 1m 5s"],
    [run({ endedMs: 3_000, exitCode: 0, endReason: "exited" }), 9e9, "exit code 0 after 3s"],
    [run({ endedMs: 7_200_000, endReason: "app closed" }), 9e9, "app closed after 2h 0m"],
    [run({ endedMs: 1_000, endReason: "failed to start" }), 9e9, "failed to start after 1s"],
    [run({ endedMs: 1_000, exitCode: 1, endReason: "stopped" }), 9e9, "exit code 1 (stopped) after 1s"],
  ])("%j", (r, now, expected) => expect(runOutcome(r, now)).toBe(expected));
});
