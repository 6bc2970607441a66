import { describe, expect, it } from "vitest";
import { unreadScreenNote, verificationSummary } from "./labels";
import type { Verification } from "./types";

describe("verificationSummary", () => {
  const base: Verification = { startedMs: 0, durationMs: 1234, exitCode: 0, timedOut: false, passed: true, output: "" };
  const cases: [string, Partial<Verification>, string][] = [
    ["a pass", {}, "passed in 1.2 s"],
    ["a failing exit", { passed: false, exitCode: 2 }, "exited with code 2 after 1.2 s"],
    ["a time-out, killed without an exit code", { passed: false, exitCode: null, timedOut: true }, "did not finish within 30 s"],
    ["a command that could not start", { passed: false, exitCode: null }, "could not be run"],
  ];
  it.each(cases)("%s", (_name, change, expected) => {
    expect(verificationSummary({ ...base, ...change }, 30)).toBe(expected);
  });
});

describe("unreadScreenNote", () => {
  const note = (name: string) => `ZOLT cannot read ${name}'s screen, so Queue and Send Now cannot tell when it is ready and do not type for it: write to it in its terminal.`;
  const cases: [string | null, string, string | null][] = [
    ["claude", "Claude Code", null],
    ["codex", "Codex CLI", null],
    [null, "", null],
    ["gemini", "Gemini CLI", note("Gemini CLI")],
    ["opencode", "OpenCode", note("OpenCode")],
  ];
  it.each(cases)("for %s", (engine, name, expected) => {
    expect(unreadScreenNote(engine, name)).toBe(expected);
  });
});
