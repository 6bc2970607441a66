import { describe, expect, it } from "vitest";
import { accountRows, shellQuote } from "./accounts";
import type { EngineDetection } from "./engines";

const engine = (id: string, auth: EngineDetection["auth"], path: string | null = `/bin/${id}`): EngineDetection => ({ id, name: id.toUpperCase(), path, version: null, auth });

describe("the agents' accounts", () => {
  it("lists each installed engine with its sign-in state and the terminal action", () => {
    const rows = accountRows([engine("claude", "found"), engine("codex", "notFound"), engine("gemini", "unknown"), engine("aider", "found", null)]);
    expect(rows.map((r) => [r.engine, r.state, r.action])).toEqual([
      ["claude", "Signed in", "Open in a Terminal"],
      ["codex", "Not signed in", "Sign In in a Terminal"],
      ["gemini", "Sign-in unknown", "Sign In in a Terminal"],
    ]);
    expect(accountRows(null)).toEqual([]);
  });

  it("quotes the program so the shell runs exactly that path", () => {
    expect(shellQuote("/opt/my tools/claude")).toBe("'/opt/my tools/claude'");
    expect(shellQuote("/x/it's; rm -rf ~")).toBe(`'/x/it'\\''s; rm -rf ~'`);
  });
});
