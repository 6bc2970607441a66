// The shapes the roster and memory commands send and answer, as the back end writes them.

export interface TeammateInput {
  id: number | null;
  name: string;
  role?: string;
  engine: string;
  brief?: string;
  folder?: string;
  model?: string;
}

export interface Teammate {
  id: number;
  name: string;
  role: string;
  engine: string;
  brief: string;
  folder: string;
  model: string;
  createdMs: number;
  updatedMs: number;
  runCount: number;
  lastRunMs: number | null;
}

export interface AgentRun {
  id: number;
  profileId: number;
  engine: string;
  cwd: string;
  task: string | null;
  startedMs: number;
  endedMs: number | null;
  exitCode: number | null;
  endReason: string | null;
}

export type MemoryScope = "workspace" | "agent" | "mission";
export type MemoryKind = "verified" | "note" | "guess";

export interface MemoryEntry {
  id: number;
  scope: MemoryScope;
  scopeId: string;
  kind: MemoryKind;
  source: string;
  text: string;
  disabled: boolean;
  createdMs: number;
  updatedMs: number;
}

// An added or edited note as stored, with how many secrets of each label were replaced in its text.
export interface SavedMemoryEntry {
  entry: MemoryEntry;
  redacted: Record<string, number>;
}

export interface MemoryListing {
  folder: string | null;
  entries: MemoryEntry[];
}

export interface MemoryPrompt {
  text: string | null;
  ids: number[];
  leftOut: number;
}
