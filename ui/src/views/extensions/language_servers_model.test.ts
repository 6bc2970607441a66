import { describe, expect, it } from "vitest";
import type { ServerState } from "../../lsp/store";
import { serverRow, serverRows } from "./language_servers_model";

const entry = (id: string, command: string | null) => ({
  id,
  name: `${id} server`,
  languages: id === "cpp" ? ["c", "cpp"] : [id],
  command,
  args: [],
  installHint: `install ${id}`,
});

describe("the Language Servers rows", () => {
  it.each<[string, ServerState, Partial<ReturnType<typeof serverRow>>]>([
    ["running", { entry: entry("cpp", "/usr/bin/clangd"), state: "running", startupMs: 120, serverInfo: { name: "clangd", version: "14" } }, { stateText: "Running", tone: "ok", detail: "clangd 14 · started in 120 ms" }],
    ["idle", { entry: entry("cpp", "/usr/bin/clangd"), state: "idle" }, { stateText: "Ready", tone: "ok", detail: "/usr/bin/clangd", installed: true }],
    ["starting", { entry: entry("cpp", "/usr/bin/clangd"), state: "starting" }, { stateText: "Starting…", detail: "/usr/bin/clangd" }],
    ["missing", { entry: entry("go", null), state: "missing", message: "install go" }, { stateText: "Not installed", tone: "warn", detail: "install go", installed: false }],
    ["restricted", { entry: entry("cpp", "/c"), state: "disabled", message: "Restricted Mode: no" }, { stateText: "Disabled", tone: "off", detail: "Restricted Mode: no" }],
    ["failed", { entry: entry("cpp", "/c"), state: "failed", message: "exited with code 1" }, { stateText: "Failed", tone: "warn", detail: "exited with code 1" }],
  ])("%s", (_name, server, expected) => {
    expect(serverRow(server, false)).toMatchObject({ ...expected, languages: server.entry.languages.join(", ") });
  });

  it("marks the servers switched off in Extensions, in the manager's order", () => {
    const servers: Record<string, ServerState> = {
      typescript: { entry: entry("typescript", null), state: "missing" },
      cpp: { entry: entry("cpp", "/c"), state: "disabled", message: "Disabled in Extensions." },
    };
    const rows = serverRows(servers, ["lsp:cpp"], (id) => `lsp:${id}`);
    expect(rows.map((r) => [r.id, r.switchedOff])).toEqual([
      ["typescript", false],
      ["cpp", true],
    ]);
  });
});
