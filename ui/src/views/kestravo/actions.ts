// The mission commands as the pane runs them: a question first where work would be lost or stopped,
// the approval's question about uncommitted changes, and every refusal as an error notice. Each
// answers whether the command went through.

import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { confirm, notify } from "../../ui/notify";
import { isUncommittedRefusal } from "./model";
import { loadList, missionChanged } from "./store";
import type { KestravoMission, PlannedTask } from "./types";

async function attempt(what: string, id: string, run: () => Promise<unknown>): Promise<boolean> {
  try {
    await run();
    return true;
  } catch (error) {
    notify("error", `${what}: ${errorMessage(error)}`);
    return false;
  } finally {
    // The event says the same, but a refusal sends none and the pane must show the state it refused.
    missionChanged(id);
  }
}

export async function approveMission(id: string): Promise<boolean> {
  try {
    await api.kestravo.kestravo_approve({ id });
    missionChanged(id);
    return true;
  } catch (error) {
    if (!isUncommittedRefusal(error)) {
      notify("error", `Could not approve the plan: ${errorMessage(error)}`);
      missionChanged(id);
      return false;
    }
    const go = await confirm("Uncommitted Changes", errorMessage(error), "Start Anyway");
    if (!go) return false;
    return attempt("Could not approve the plan", id, () => api.kestravo.kestravo_approve({ id, allowUncommitted: true }));
  }
}

export async function replanMission(mission: KestravoMission): Promise<boolean> {
  if (mission.state === "ready") {
    const sure = await confirm("Plan Again", "Drop this plan and have the planner make a new one?", "Plan Again");
    if (!sure) return false;
  }
  return attempt("Could not plan again", mission.id, () => api.kestravo.kestravo_replan({ id: mission.id }));
}

export async function savePlan(id: string, plan: PlannedTask[]): Promise<boolean> {
  return attempt("Could not save the plan", id, () => api.kestravo.kestravo_set_plan({ id, plan }));
}

export async function cancelMission(id: string): Promise<boolean> {
  const sure = await confirm(
    "Cancel Mission",
    "Stop this mission's agents now? Tasks that have not finished are cancelled; their worktrees stay, and the mission can be resumed.",
    "Cancel Mission",
    true,
  );
  if (!sure) return false;
  return attempt("Could not cancel the mission", id, () => api.kestravo.kestravo_cancel({ id }));
}

export function resumeMission(id: string): Promise<boolean> {
  return attempt("Could not resume the mission", id, () => api.kestravo.kestravo_resume({ id }));
}

export async function deleteMission(mission: KestravoMission): Promise<boolean> {
  const sure = await confirm(
    "Delete Mission",
    `Delete the mission "${mission.objective.slice(0, 80)}${mission.objective.length > 80 ? "…" : ""}" with its plan, log and memory notes? Its worktrees and review branch stay.`,
    "Delete",
    true,
  );
  if (!sure) return false;
  try {
    await api.kestravo.kestravo_delete({ id: mission.id });
    void loadList();
    return true;
  } catch (error) {
    notify("error", `Could not delete the mission: ${errorMessage(error)}`);
    missionChanged(mission.id);
    return false;
  }
}
