import { describe, expect, it } from "vitest";
import { serverFailureNotice, serverForLanguage, serverStateTitle } from "./server_status";
import type { ServerState } from "./store";

const entry = (id: string, languages: string[], command: string | null) => ({ id, name: id.toUpperCase(), languages, command, args: [], installHint: `install ${id}` });

describe("the language server shown beside the language mode", () => {
  const servers: Record<string, ServerState> = {
    a: { entry: entry("a", ["python"], null), state: "missing", message: "install a" },
    b: { entry: entry("b", ["python"], "/bin/b"), state: "failed", message: "exited with code 1" },
    c: { entry: entry("c", ["c", "cpp"], "/bin/c"), state: "running", startupMs: 42 },
  };

  it.each([
    ["a server with a program wins over one without", "python", "b"],
    ["a server listing several languages serves each", "cpp", "c"],
    ["no server for the language", "markdown", null],
  ])("%s", (_what, language, id) => {
    expect(serverForLanguage(servers, language)?.entry.id ?? null).toBe(id);
  });

  it("shows a server that is not installed when none has a program", () => {
    expect(serverForLanguage({ a: servers.a }, "python")?.state).toBe("missing");
  });

  it("says why in the tooltip", () => {
    expect(serverStateTitle(servers.b)).toBe("B: failed: exited with code 1. Click to show its log.");
    expect(serverStateTitle(servers.c)).toBe("C: running (started in 42 ms). Click to show its log.");
  });

  it("words a failure while starting apart from one after running", () => {
    expect(serverFailureNotice("TypeScript", false, "exited with code 1")).toBe("TypeScript could not start: exited with code 1. Its log is in Output.");
    expect(serverFailureNotice("TypeScript", true, "exited.")).toBe("TypeScript stopped: exited. Its log is in Output.");
  });
});
