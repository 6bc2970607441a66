// The window's breakpoints: lines of files (1-based, as the editor counts) and function names. The
// extension host gets the whole list after every change ("debug.breakpoints"), as records with file
// URIs and 0-based lines, the way extensions count; running debug sessions get each changed file's
// lines again.

import { create } from "zustand";

export interface BreakpointEntry {
  id: string;
  enabled: boolean;
  path?: string;
  line?: number;
  functionName?: string;
  condition?: string;
  hitCondition?: string;
  logMessage?: string;
}

export interface BreakpointRecord {
  id: string;
  enabled: boolean;
  uri?: string;
  line?: number;
  character?: number;
  functionName?: string;
  condition?: string;
  hitCondition?: string;
  logMessage?: string;
}

export const useBreakpoints = create<{ list: BreakpointEntry[] }>(() => ({ list: [] }));

let counter = 0;
const newId = () => `bp-${Date.now().toString(36)}-${++counter}`;

// A path as a file URI: each segment percent-encoded, with the characters encodeURIComponent leaves.
export function pathToUri(path: string): string {
  const encoded = path
    .split("/")
    .map((segment) => encodeURIComponent(segment).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`))
    .join("/");
  return `file://${encoded.startsWith("/") ? "" : "/"}${encoded}`;
}

export function uriToPath(uri: string): string | null {
  if (!uri.startsWith("file://")) return null;
  try {
    return decodeURIComponent(new URL(uri).pathname);
  } catch {
    return null;
  }
}

export function toRecord(entry: BreakpointEntry): BreakpointRecord {
  const record: BreakpointRecord = { id: entry.id, enabled: entry.enabled };
  if (entry.functionName !== undefined) record.functionName = entry.functionName;
  else if (entry.path !== undefined) {
    record.uri = pathToUri(entry.path);
    record.line = Math.max(0, (entry.line ?? 1) - 1);
    record.character = 0;
  }
  for (const key of ["condition", "hitCondition", "logMessage"] as const) if (typeof entry[key] === "string") record[key] = entry[key];
  return record;
}

// A record an extension sends; one without a file URI or a function name, or with a line that is not
// a number, is left out.
export function fromRecord(record: unknown): BreakpointEntry | null {
  if (!record || typeof record !== "object") return null;
  const r = record as Record<string, unknown>;
  const entry: BreakpointEntry = { id: typeof r.id === "string" && r.id ? r.id : newId(), enabled: r.enabled !== false };
  if (typeof r.functionName === "string" && r.functionName) entry.functionName = r.functionName;
  else {
    const path = typeof r.uri === "string" ? uriToPath(r.uri) : null;
    if (!path || typeof r.line !== "number" || !Number.isInteger(r.line) || r.line < 0) return null;
    entry.path = path;
    entry.line = r.line + 1;
  }
  for (const key of ["condition", "hitCondition", "logMessage"] as const) if (typeof r[key] === "string") entry[key] = r[key] as string;
  return entry;
}

export function breakpointRecords(list = useBreakpoints.getState().list): BreakpointRecord[] {
  return list.map(toRecord);
}

// The enabled lines of each file, as a debug adapter is given them.
export function linesBySource(list = useBreakpoints.getState().list): Map<string, { line: number; condition?: string; hitCondition?: string; logMessage?: string }[]> {
  const out = new Map<string, { line: number; condition?: string; hitCondition?: string; logMessage?: string }[]>();
  for (const bp of list) {
    if (bp.path === undefined || bp.line === undefined) continue;
    if (!out.has(bp.path)) out.set(bp.path, []);
    if (!bp.enabled) continue;
    const line: { line: number; condition?: string; hitCondition?: string; logMessage?: string } = { line: bp.line };
    if (bp.condition) line.condition = bp.condition;
    if (bp.hitCondition) line.hitCondition = bp.hitCondition;
    if (bp.logMessage) line.logMessage = bp.logMessage;
    out.get(bp.path)!.push(line);
  }
  return out;
}

// Adds a breakpoint on the line, or removes the one there.
export function toggleBreakpoint(path: string, line: number): void {
  useBreakpoints.setState((s) => {
    const present = s.list.find((b) => b.path === path && b.line === line);
    if (present) return { list: s.list.filter((b) => b !== present) };
    return { list: [...s.list, { id: newId(), enabled: true, path, line }] };
  });
}

// Records an extension adds: an id already present replaces its entry.
export function addBreakpoints(records: unknown[]): void {
  const added = records.map(fromRecord).filter((b): b is BreakpointEntry => b !== null);
  if (!added.length) return;
  useBreakpoints.setState((s) => {
    const ids = new Set(added.map((b) => b.id));
    return { list: [...s.list.filter((b) => !ids.has(b.id)), ...added] };
  });
}

export function removeBreakpoints(ids: unknown[]): void {
  const gone = new Set(ids.map(String));
  useBreakpoints.setState((s) => ({ list: s.list.filter((b) => !gone.has(b.id)) }));
}

export function removeAllBreakpoints(): void {
  useBreakpoints.setState({ list: [] });
}

export function setAllEnabled(enabled: boolean): void {
  useBreakpoints.setState((s) => ({ list: s.list.map((b) => ({ ...b, enabled })) }));
}

export function addFunctionBreakpoint(name: string): void {
  const functionName = name.trim();
  if (!functionName) return;
  useBreakpoints.setState((s) => ({ list: [...s.list, { id: newId(), enabled: true, functionName }] }));
}

// The files whose lines differ between two lists (a file that lost all its breakpoints included).
export function changedSources(before: BreakpointEntry[], after: BreakpointEntry[]): string[] {
  const a = linesBySource(before);
  const b = linesBySource(after);
  const files = new Set([...a.keys(), ...b.keys()]);
  return [...files].filter((file) => JSON.stringify(a.get(file) ?? []) !== JSON.stringify(b.get(file) ?? []));
}
