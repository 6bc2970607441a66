// Launching a teammate from the Team view. The agent code owns how an agent starts and where its
// pane opens; it hands its launch routine in here (`setTeammateLauncher(launchTeammate)`), so the
// roster never has to know about panes or terminals.

import { notify } from "../../ui/notify";
import type { Teammate } from "./model";

// The teammate's id and the first message for the agent, if the user gave one.
export type TeammateLauncher = (profileId: number, task: string | null) => unknown;

let launcher: TeammateLauncher | null = null;

export function setTeammateLauncher(next: TeammateLauncher | null): void {
  launcher = next;
}

export async function startTeammate(teammate: Teammate, task: string | null = null): Promise<void> {
  if (!launcher) {
    notify("info", `${teammate.name} cannot be launched yet: agents cannot be started in this build.`);
    return;
  }
  await launcher(teammate.id, task);
}
