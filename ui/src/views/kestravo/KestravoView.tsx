// The KESTRAVO side-bar view: the open folder's missions, newest first, each with its state and how
// far its tasks are, and "New Mission…".

import { useEffect } from "react";
import { Plus, RefreshCw } from "lucide-react";
import type { SideViewProps } from "../../layout/registry";
import { countsText, missionStateLabel, stateTone } from "./model";
import { newMission, openMissionPane } from "./open";
import { loadList, useKestravo } from "./store";
import "./kestravo.css";

export function KestravoView({ visible }: SideViewProps) {
  const { list, listLoaded, listError } = useKestravo();
  useEffect(() => {
    if (visible) void loadList();
  }, [visible]);
  return (
    <div className="kv-view" data-view="kestravo">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">KESTRAVO</span>
        <span className="zv-spacer" />
        <button className="zv-icon" aria-label="New Mission" title="New Mission…" onClick={newMission}>
          <Plus size={16} />
        </button>
        <button className="zv-icon" aria-label="Refresh" title="Refresh" onClick={() => void loadList()}>
          <RefreshCw size={14} />
        </button>
      </div>
      <div className="kv-view-new">
        <button className="btn primary" data-action="new-mission" onClick={newMission}>
          New Mission…
        </button>
      </div>
      {listError && <p className="zv-pad zv-error">{`Could not read the missions: ${listError}`}</p>}
      {listLoaded && !listError && list.length === 0 && (
        <p className="zv-pad zv-muted">
          No missions in this folder yet. A mission is one objective that a planner agent splits into tasks for several agents, each in a worktree of its own.
        </p>
      )}
      <ul className="kv-missions" aria-label="Missions">
        {list.map(({ mission, counts }) => (
          <li key={mission.id}>
            <button className="kv-mission-row" data-mission-row={mission.id} data-mission-state={mission.state} title={mission.objective} onClick={() => openMissionPane(mission.id)}>
              <span className="kv-mission-objective">{mission.objective}</span>
              <span className="kv-mission-meta">
                <span className={`kv-badge kv-tone-${stateTone(mission.state)}`}>{missionStateLabel(mission.state)}</span>
                <span>{countsText(counts)}</span>
                <span className="kv-muted">{new Date(mission.createdMs).toLocaleDateString()}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
