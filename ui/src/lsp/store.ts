// What the language servers have told the page, kept where panes can read it without the code editor:
// each server's state, each server's log (and the manager's own, under "zolt"), and the diagnostics
// of the workspace by file.

import { create } from "zustand";
import type { LspServerEntry } from "../api/lsp_types";
import type { LspDiagnostic } from "./convert";

export const MANAGER_LOG = "zolt";
export const LOG_LINES = 2000;

export type ServerStateName = "idle" | "missing" | "disabled" | "starting" | "running" | "failed" | "stopped";

export interface ServerState {
  entry: LspServerEntry;
  state: ServerStateName;
  message?: string;
  startupMs?: number;
  serverInfo?: { name: string; version?: string };
  capabilities?: string[];
}

export interface FileDiagnostics {
  serverId: string;
  serverName: string;
  path: string;
  diagnostics: LspDiagnostic[];
}

interface LspStore {
  servers: Record<string, ServerState>;
  logs: Record<string, string[]>;
  // Keyed by server id, then by file path.
  diagnostics: Record<string, Record<string, FileDiagnostics>>;
}

export const useLsp = create<LspStore>(() => ({ servers: {}, logs: {}, diagnostics: {} }));

// Appends a line to a log, dropping the oldest beyond the limit.
export function appendLog(id: string, line: string): void {
  useLsp.setState((s) => {
    const lines = [...(s.logs[id] ?? []), line];
    if (lines.length > LOG_LINES) lines.splice(0, lines.length - LOG_LINES);
    return { logs: { ...s.logs, [id]: lines } };
  });
}

export function clearLog(id: string): void {
  useLsp.setState((s) => ({ logs: { ...s.logs, [id]: [] } }));
}

export function setServerState(id: string, patch: Partial<ServerState>): void {
  useLsp.setState((s) => {
    const current = s.servers[id];
    if (!current && !patch.entry) return s;
    return { servers: { ...s.servers, [id]: { ...current, ...patch } as ServerState } };
  });
}

export function setFileDiagnostics(entry: FileDiagnostics): void {
  useLsp.setState((s) => {
    const byFile = { ...(s.diagnostics[entry.serverId] ?? {}) };
    if (entry.diagnostics.length === 0) delete byFile[entry.path];
    else byFile[entry.path] = entry;
    return { diagnostics: { ...s.diagnostics, [entry.serverId]: byFile } };
  });
}

export function clearServerDiagnostics(serverId: string): void {
  useLsp.setState((s) => {
    if (!s.diagnostics[serverId]) return s;
    const next = { ...s.diagnostics };
    delete next[serverId];
    return { diagnostics: next };
  });
}

export interface ProblemCounts {
  errors: number;
  warnings: number;
  infos: number;
}

export function problemCounts(diagnostics: LspStore["diagnostics"]): ProblemCounts {
  const counts = { errors: 0, warnings: 0, infos: 0 };
  for (const byFile of Object.values(diagnostics)) {
    for (const file of Object.values(byFile)) {
      for (const d of file.diagnostics) {
        const severity = d.severity ?? 1;
        if (severity === 1) counts.errors++;
        else if (severity === 2) counts.warnings++;
        else counts.infos++;
      }
    }
  }
  return counts;
}

// "Problems: 1 error, 2 warnings" style text of the counts.
export function problemsText(counts: ProblemCounts): string {
  const noun = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;
  return `Problems: ${noun(counts.errors, "error")}, ${noun(counts.warnings, "warning")}`;
}

export interface ProblemRow {
  path: string;
  serverName: string;
  diagnostic: LspDiagnostic;
}

// Every diagnostic as a row, grouped by file (files in name order), errors before warnings, then by line.
export function problemRows(diagnostics: LspStore["diagnostics"]): ProblemRow[] {
  const rows: ProblemRow[] = [];
  for (const byFile of Object.values(diagnostics)) {
    for (const file of Object.values(byFile)) {
      for (const diagnostic of file.diagnostics) rows.push({ path: file.path, serverName: file.serverName, diagnostic });
    }
  }
  return rows.sort(
    (a, b) =>
      a.path.localeCompare(b.path) ||
      (a.diagnostic.severity ?? 1) - (b.diagnostic.severity ?? 1) ||
      a.diagnostic.range.start.line - b.diagnostic.range.start.line ||
      a.diagnostic.range.start.character - b.diagnostic.range.start.character,
  );
}
