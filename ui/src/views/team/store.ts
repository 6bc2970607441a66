// The roster as the page holds it: the teammates, each one's runs once asked for, and the detected
// engines the editor offers. Every change goes through the back end and then reloads the list.

import { create } from "zustand";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { confirm, notify } from "../../ui/notify";
import { useUi } from "../../ui/store";
import { teammateInput, type AgentRun, type EngineInfo, type Teammate, type TeammateForm } from "./model";

interface TeamState {
  teammates: Teammate[];
  loaded: boolean;
  error: string | null;
  runs: Record<number, AgentRun[] | undefined>;
  engines: EngineInfo[] | null;
}

export const useTeam = create<TeamState>(() => ({ teammates: [], loaded: false, error: null, runs: {}, engines: null }));

let loading: Promise<void> | null = null;

export function loadTeam(): Promise<void> {
  loading ??= (async () => {
    try {
      const teammates = await api.roster.roster_list<Teammate[]>();
      useTeam.setState({ teammates, loaded: true, error: null });
    } catch (error) {
      useTeam.setState({ loaded: true, error: errorMessage(error) });
    } finally {
      loading = null;
    }
  })();
  return loading;
}

export const RUNS_SHOWN = 50;

// The list again, with the runs already shown: a launch starting or ending changes them.
export async function refreshTeam(): Promise<void> {
  await loadTeam();
  const shown = Object.keys(useTeam.getState().runs).map(Number);
  await Promise.all(shown.map((id) => loadRuns(id)));
}

export async function loadRuns(id: number): Promise<void> {
  try {
    const runs = await api.roster.roster_runs<AgentRun[]>({ id, limit: RUNS_SHOWN });
    useTeam.setState((s) => ({ runs: { ...s.runs, [id]: runs } }));
  } catch (error) {
    notify("error", `Could not read the runs: ${errorMessage(error)}`);
  }
}

let detecting: Promise<void> | null = null;

// The engines are detected once per page; the Extensions view's refresh is the way to look again.
export function loadEngines(): Promise<void> {
  if (useTeam.getState().engines) return Promise.resolve();
  detecting ??= (async () => {
    try {
      const found = await api.agents.agents_detect<(EngineInfo & { path: string | null })[]>();
      useTeam.setState({ engines: found.map((e) => ({ ...e, installed: e.path !== null })) });
    } catch (error) {
      notify("error", `Agent detection failed: ${errorMessage(error)}`);
    } finally {
      detecting = null;
    }
  })();
  return detecting;
}

export function teammateById(id: number): Teammate | undefined {
  return useTeam.getState().teammates.find((t) => t.id === id);
}

// Saves and reloads; answers the saved teammate, or throws the back end's refusal for the editor.
export async function saveTeammate(id: number | null, form: TeammateForm): Promise<Teammate> {
  const saved = await api.roster.roster_save<Teammate>({ teammate: teammateInput(id, form) });
  await loadTeam();
  return saved;
}

// Asks first; answers true once the teammate is gone.
export async function deleteTeammate(t: Pick<Teammate, "id" | "name">): Promise<boolean> {
  const sure = await confirm(
    "Delete Teammate",
    `Delete the teammate "${t.name}"? Its run history and its memory notes are deleted with it.`,
    "Delete",
    true,
  );
  if (!sure) return false;
  try {
    await api.roster.roster_delete({ id: t.id });
  } catch (error) {
    notify("error", `Could not delete ${t.name}: ${errorMessage(error)}`);
    return false;
  }
  useTeam.setState((s) => {
    const runs = { ...s.runs };
    delete runs[t.id];
    return { runs };
  });
  await loadTeam();
  return true;
}

export function openTeammateEditor(id: number | null): void {
  useUi.setState({ teammateEditor: { id } });
}

export function closeTeammateEditor(): void {
  useUi.setState({ teammateEditor: null });
}
