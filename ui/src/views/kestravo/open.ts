// Opening the KESTRAVO pane: one pane per mission (an open one comes forward), and the new-mission
// form in a pane of its own.

import { dockApi, panelsOfType } from "../../layout/dock";
import { openPane } from "../../layout/open_pane";

export const PANE_TYPE = "kestravo";
export const PANE_TITLE = "KESTRAVO";

export interface KestravoParams {
  // null: the pane shows the new-mission form.
  missionId: string | null;
}

export function openMissionPane(missionId: string | null): void {
  if (missionId !== null && dockApi()) {
    const open = panelsOfType(PANE_TYPE).find((p) => (p.params as Partial<KestravoParams> | undefined)?.missionId === missionId);
    if (open) {
      open.api.setActive();
      return;
    }
  }
  openPane({ type: PANE_TYPE, params: { missionId }, title: PANE_TITLE });
}

export const newMission = () => openMissionPane(null);
