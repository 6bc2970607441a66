// The "kestravo" pane: one mission, or the new-mission form until a mission is created from it (the
// pane then shows that mission and keeps its id in the saved layout).

import type { PaneProps } from "../../layout/registry";
import { MissionPane } from "./MissionPane";
import { NewMissionForm } from "./NewMissionForm";
import type { KestravoParams } from "./open";
import "./kestravo.css";

export function KestravoPane({ params, setParams, close }: PaneProps<KestravoParams>) {
  const missionId = typeof params?.missionId === "string" && params.missionId ? params.missionId : null;
  return (
    <div className="kv-pane" data-pane="kestravo" data-mission-id={missionId ?? ""}>
      {missionId ? <MissionPane missionId={missionId} close={close} /> : <NewMissionForm onCreated={(mission) => setParams({ missionId: mission.id })} />}
    </div>
  );
}
