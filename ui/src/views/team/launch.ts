// Launching a teammate: the agent launcher owns how an agent starts and where its pane opens, and
// hands its routine in here, so the roster never has to know about panes or terminals.

import { notify } from "../../ui/notify";
import type { Teammate } from "./model";

export interface TeammateLaunch {
  // The first message for the agent, if the user gave one.
  task?: string;
}

export type TeammateLauncher = (teammate: Teammate, launch: TeammateLaunch) => Promise<void> | void;

let launcher: TeammateLauncher | null = null;

// Called by the agent launcher once it can start agents.
export function setTeammateLauncher(next: TeammateLauncher | null): void {
  launcher = next;
}

export async function launchTeammate(teammate: Teammate, launch: TeammateLaunch = {}): Promise<void> {
  if (!launcher) {
    notify("info", `${teammate.name} cannot be launched yet: agents cannot be started in this build.`);
    return;
  }
  await launcher(teammate, launch);
}
