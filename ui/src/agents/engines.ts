// The agent engines found on this machine (one detection per page, again on request), and the
// colour each engine's tabs and rows are drawn in.

import { create } from "zustand";
import { api } from "../api";
import { errorMessage } from "../bridge";
import { notify } from "../ui/notify";
import type { FlagCheckSummary } from "./launch_choices";

export interface EngineDetection {
  id: string;
  name: string;
  vendor?: string;
  path: string | null;
  version: string | null;
  auth: "found" | "notFound" | "unknown";
  authDetail?: string | null;
  resumeSupported?: boolean;
  acceptsModel?: boolean;
  modeArgs?: Record<string, string[]> | null;
  effortArgs?: Record<string, string[]> | null;
  flagCheck?: FlagCheckSummary | null;
}

interface EnginesState {
  list: EngineDetection[] | null;
  error: string | null;
}

export const useEngines = create<EnginesState>(() => ({ list: null, error: null }));

let pending: Promise<void> | null = null;

export function detectEngines(refresh = false): Promise<void> {
  if (pending && !refresh) return pending;
  const mine = (async () => {
    try {
      const list = await api.agents.agents_detect<EngineDetection[]>({ refresh });
      useEngines.setState({ list: Array.isArray(list) ? list : [], error: null });
    } catch (error) {
      const message = `Agent detection failed: ${errorMessage(error)}`;
      useEngines.setState({ list: useEngines.getState().list ?? [], error: message });
      notify("error", message);
    }
  })();
  pending = mine;
  return mine;
}

// Engines with a program on this machine, in the detection's order.
export function installedEngines(list: EngineDetection[] | null): EngineDetection[] {
  return (list ?? []).filter((e) => e.path !== null && e.path !== undefined);
}

export function engineName(id: string): string {
  return useEngines.getState().list?.find((e) => e.id === id)?.name ?? id;
}

const ENGINE_COLOURS: Record<string, string> = {
  claude: "#d97757",
  codex: "#10a37f",
  gemini: "#4796e3",
  "cursor-agent": "#8c8c8c",
  opencode: "#e0b400",
  copilot: "#8957e5",
  aider: "#14b014",
};

export function engineColour(id: string | null | undefined): string {
  return (id && ENGINE_COLOURS[id]) || "var(--accent)";
}
