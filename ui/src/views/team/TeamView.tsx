// The Team side-bar view: the roster's teammates with launch, launch with a task, edit, delete and
// each one's past runs.

import { useEffect, useState } from "react";
import { ChevronDown, ChevronRight, Pencil, Play, Plus, RefreshCw, SquareTerminal, Trash2 } from "lucide-react";
import type { SideViewProps } from "../../layout/registry";
import { prompt } from "../../ui/notify";
import { startTeammate } from "./launch";
import { describeTeammate, runCountText, runOutcome, type Teammate } from "./model";
import { useSessions } from "../../workspace/sessions";
import { deleteTeammate, loadEngines, loadRuns, openTeammateEditor, refreshTeam, RUNS_SHOWN, useTeam } from "./store";
import "./team.css";

function Runs({ teammate }: { teammate: Teammate }) {
  const runs = useTeam((s) => s.runs[teammate.id]);
  useEffect(() => {
    if (!runs) void loadRuns(teammate.id);
  }, [teammate.id]);
  if (!runs) return <div className="tm-meta">Loading runs…</div>;
  if (!runs.length) return <div className="tm-meta">No runs yet.</div>;
  const now = Date.now();
  return (
    <ul className="tm-runs" aria-label={`Runs of ${teammate.name}`}>
      {runs.map((run) => (
        <li key={run.id} className="tm-run" data-run={run.id} title={run.cwd}>
          <div className="tm-run-task">{run.task ?? "(no task)"}</div>
          <div className="tm-meta">
            {new Date(run.startedMs).toLocaleString()} · {runOutcome(run, now)}
          </div>
        </li>
      ))}
      {teammate.runCount > runs.length && <li className="tm-meta">{`The newest ${RUNS_SHOWN} of ${teammate.runCount} runs are shown.`}</li>}
    </ul>
  );
}

async function launchWithTask(teammate: Teammate) {
  const task = await prompt(`Launch ${teammate.name}`, "", "The first message for the agent.", "What should this teammate do?", (text) =>
    text.trim() ? null : "Enter a task, or use Launch.",
  );
  if (task !== null) await startTeammate(teammate, task);
}

function Row({ teammate }: { teammate: Teammate }) {
  const engines = useTeam((s) => s.engines) ?? [];
  const [open, setOpen] = useState(false);
  return (
    <li className="tm-item" data-teammate={teammate.id} data-name={teammate.name}>
      <div className="tm-head">
        <button className="zv-icon" aria-label={open ? "Hide runs" : "Show runs"} title={open ? "Hide runs" : "Show runs"} onClick={() => setOpen(!open)}>
          {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </button>
        <span className="tm-name" title={teammate.brief || teammate.name}>
          {teammate.name}
        </span>
        <span className="tm-actions">
          <button className="zv-icon" aria-label="Launch" title={`Launch ${teammate.name}`} onClick={() => void startTeammate(teammate)}>
            <Play size={14} />
          </button>
          <button className="zv-icon" aria-label="Launch with a task" title="Launch with a task…" onClick={() => void launchWithTask(teammate)}>
            <SquareTerminal size={14} />
          </button>
          <button className="zv-icon" aria-label="Edit" title="Edit" onClick={() => openTeammateEditor(teammate.id)}>
            <Pencil size={14} />
          </button>
          <button className="zv-icon" aria-label="Delete" title="Delete" onClick={() => void deleteTeammate(teammate)}>
            <Trash2 size={14} />
          </button>
        </span>
      </div>
      <div className="tm-sub">{describeTeammate(teammate, engines)}</div>
      <div className="tm-meta">
        {runCountText(teammate)}
        {teammate.lastRunMs !== null && ` · last ${new Date(teammate.lastRunMs).toLocaleString()}`}
      </div>
      {open && <Runs teammate={teammate} />}
    </li>
  );
}

export function TeamView({ visible }: SideViewProps) {
  const { teammates, loaded, error } = useTeam();
  // Sessions starting and ending are launches and their ends: the counts and runs follow them.
  const running = useSessions((s) => s.list.filter((x) => x.running).length);
  useEffect(() => {
    if (visible) void loadEngines();
  }, [visible]);
  useEffect(() => {
    if (visible) void refreshTeam();
  }, [visible, running]);
  return (
    <div className="tm-view" data-view="team">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Team</span>
        <span className="zv-spacer" />
        <button className="zv-icon" aria-label="New Teammate" title="New Teammate…" onClick={() => openTeammateEditor(null)}>
          <Plus size={16} />
        </button>
        <button className="zv-icon" aria-label="Refresh" title="Refresh" onClick={() => void refreshTeam()}>
          <RefreshCw size={14} />
        </button>
      </div>
      {error && <p className="zv-pad zv-error">{`Could not read the team: ${error}`}</p>}
      {loaded && !error && !teammates.length && (
        <div className="zv-pad zv-muted">
          <p>No teammates yet. A teammate is a named agent with its engine, role, brief, starting folder and model.</p>
          <button className="zv-button" onClick={() => openTeammateEditor(null)}>
            New Teammate…
          </button>
        </div>
      )}
      <ul className="tm-list" aria-label="Teammates">
        {teammates.map((t) => (
          <Row key={t.id} teammate={t} />
        ))}
      </ul>
    </div>
  );
}
