import { beforeEach, describe, expect, it } from "vitest";
import { appendLog, clearServerDiagnostics, LOG_LINES, problemCounts, problemRows, problemsText, setFileDiagnostics, useLsp } from "./store";

const diag = (line: number, severity?: number) => ({
  range: { start: { line, character: 0 }, end: { line, character: 1 } },
  severity,
  message: `m${line}`,
});

describe("language server store", () => {
  beforeEach(() => useLsp.setState({ servers: {}, logs: {}, diagnostics: {} }));

  it("keeps each log to its last lines", () => {
    for (let i = 0; i < LOG_LINES + 5; i++) appendLog("cpp", `line ${i}`);
    const lines = useLsp.getState().logs.cpp;
    expect(lines.length).toBe(LOG_LINES);
    expect(lines[0]).toBe("line 5");
  });

  it("counts and orders problems across servers; an empty report removes the file", () => {
    setFileDiagnostics({ serverId: "cpp", serverName: "C", path: "/ws/b.c", diagnostics: [diag(3, 2), diag(1, 1)] });
    setFileDiagnostics({ serverId: "python", serverName: "P", path: "/ws/a.py", diagnostics: [diag(0, 3)] });
    const state = useLsp.getState().diagnostics;
    expect(problemRows(state).map((r) => `${r.path}:${r.diagnostic.range.start.line}`)).toEqual(["/ws/a.py:0", "/ws/b.c:1", "/ws/b.c:3"]);
    expect(problemsText(problemCounts(state))).toBe("Problems: 1 error, 1 warning");
    setFileDiagnostics({ serverId: "cpp", serverName: "C", path: "/ws/b.c", diagnostics: [] });
    clearServerDiagnostics("python");
    expect(problemsText(problemCounts(useLsp.getState().diagnostics))).toBe("Problems: 0 errors, 0 warnings");
    expect(problemRows(useLsp.getState().diagnostics)).toEqual([]);
  });
});
