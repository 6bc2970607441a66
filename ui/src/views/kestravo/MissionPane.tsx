// One mission in its pane: the objective and settings, the actions its state allows, the plan graph,
// every task with its agent, state, rounds and verification, the plan editor, the report with the
// review branch, and the live feed of the mission's log.

import { useEffect, useMemo, useRef, useState } from "react";
import { GitBranch, MessageSquare } from "lucide-react";
import { openToolPane } from "../../shell/panes";
import { openSessionPane } from "../terminal/open";
import { approveMission, cancelMission, deleteMission, replanMission, resumeMission, savePlan } from "./actions";
import { PlanEditor } from "./PlanEditor";
import { PlanGraph, type GraphBox } from "./PlanGraph";
import {
  dependsOnKeys,
  draftFromMission,
  isAtWork,
  missionActions,
  missionGraph,
  missionStateLabel,
  MODE_LABELS,
  reviewBranchOf,
  roundsText,
  stateTone,
  taskStateLabel,
  verificationText,
} from "./model";
import { useKestravo, watchMission } from "./store";
import type { KestravoEvent, KestravoMission, KestravoTask, MissionReport, MissionView, ReportTask, Verification } from "./types";

const ENGINE_NAMES: Record<string, string> = { claude: "Claude Code", codex: "Codex" };
const engineName = (id: string) => ENGINE_NAMES[id] ?? id;
const time = (ms: number) => new Date(ms).toLocaleTimeString();
const shortOid = (oid: string | null) => (oid ? oid.slice(0, 7) : "");

function VerificationBox({ verification }: { verification: Verification }) {
  const [open, setOpen] = useState(!verification.passed);
  return (
    <div className={`kv-verification ${verification.passed ? "kv-tone-ok" : "kv-tone-bad"}`} data-verification={verification.passed ? "passed" : "failed"}>
      <button type="button" className="kv-link" onClick={() => setOpen(!open)}>
        {verificationText(verification)} {verification.output ? (open ? "Hide output" : "Show output") : ""}
      </button>
      {open && verification.output && <pre className="kv-output">{verification.output}</pre>}
    </div>
  );
}

function openAgent(sessionId: number, title: string, folder: string, engine: string) {
  openSessionPane(sessionId, title, folder, engine, { startedMs: null });
}

function TaskRow({
  task,
  mission,
  needs,
  sessionId,
  selected,
  onSelect,
}: {
  task: KestravoTask;
  mission: KestravoMission;
  needs: string[];
  sessionId: number | undefined;
  selected: boolean;
  onSelect: () => void;
}) {
  const ref = useRef<HTMLLIElement>(null);
  useEffect(() => {
    if (selected) ref.current?.scrollIntoView({ block: "nearest" });
  }, [selected]);
  return (
    <li ref={ref} className={`kv-task${selected ? " selected" : ""}`} data-task-row={task.key} data-task-state={task.state}>
      <button type="button" className="kv-task-head" onClick={onSelect} aria-expanded={selected}>
        <span className="kv-node-key">{task.key}</span>
        <span className="kv-task-title">{task.title}</span>
        <span className={`kv-badge kv-tone-${stateTone(task.state)}`}>{taskStateLabel(task.state)}</span>
      </button>
      <div className="kv-task-facts">
        <span>{engineName(task.engine)}</span>
        <span>{roundsText(task.rounds, mission.maxRounds)}</span>
        {needs.length > 0 && <span>needs {needs.join(", ")}</span>}
        {task.verification && <span className={`kv-tone-${task.verification.passed ? "ok" : "bad"}`}>{task.verification.passed ? "verified" : "verification failed"}</span>}
        {sessionId !== undefined && (
          <button type="button" className="kv-link" data-action="watch-task" onClick={() => openAgent(sessionId, `${task.key} · ${task.title}`, mission.folder, task.engine)}>
            <MessageSquare size={12} /> Watch agent
          </button>
        )}
      </div>
      {task.error && <div className="kv-task-error">{task.error}</div>}
      {selected && (
        <div className="kv-task-more">
          {task.detail && <p className="kv-task-detail">{task.detail}</p>}
          {task.scope.length > 0 && <div className="kv-muted">Paths: {task.scope.join(", ")}</div>}
          {task.summary && (
            <div className="kv-summary">
              <span className="kv-label">The worker's account</span>
              <p>{task.summary}</p>
            </div>
          )}
          {task.verification && <VerificationBox verification={task.verification} />}
          <div className="kv-muted">
            {task.startedMs !== null && `Started ${time(task.startedMs)}`}
            {task.finishedMs !== null && ` · ended ${time(task.finishedMs)}`}
            {task.worktreeId && ` · worktree ${task.worktreeId}`}
          </div>
        </div>
      )}
    </li>
  );
}

function ReportList({ title, tasks, kind }: { title: string; tasks: ReportTask[]; kind: string }) {
  if (!tasks.length) return null;
  return (
    <div className="kv-report-list" data-report-list={kind}>
      <div className="kv-label">{`${title} (${tasks.length})`}</div>
      <ul>
        {tasks.map((t) => (
          <li key={t.key} data-report-task={t.key}>
            <span className="kv-node-key">{t.key}</span> {t.title}
            {t.files.length > 0 && <div className="kv-muted kv-files">{t.files.join(", ")}</div>}
            {t.note && <div className="kv-muted">{t.note}</div>}
          </li>
        ))}
      </ul>
    </div>
  );
}

function Report({ report }: { report: MissionReport }) {
  return (
    <section className="kv-section kv-report" data-report="">
      <h3>Report</h3>
      <p className="kv-report-summary">{report.summary}</p>
      {report.reviewBranch && (
        <div className="kv-review-line" data-review-branch={report.reviewBranch}>
          <GitBranch size={13} /> Review branch <code>{report.reviewBranch}</code>
          {report.reviewCommit && <> at <code>{shortOid(report.reviewCommit)}</code></>}
          {report.reviewPath && <span className="kv-muted"> · checked out in {report.reviewPath}</span>}
        </div>
      )}
      {report.unverified && <p className="kv-note kv-note-warn">This mission has no verification command: its work was collected without verification.</p>}
      {report.finalVerification && (
        <div>
          <span className="kv-label">The merged result</span>
          <VerificationBox verification={report.finalVerification} />
        </div>
      )}
      <ReportList title="Integrated" tasks={report.integrated} kind="integrated" />
      <ReportList title="Not integrated" tasks={report.notIntegrated} kind="notIntegrated" />
      <ReportList title="Failed" tasks={report.failed} kind="failed" />
      <ReportList title="Blocked" tasks={report.blocked} kind="blocked" />
      <ReportList title="Cancelled" tasks={report.cancelled} kind="cancelled" />
    </section>
  );
}

function Feed({ events, tasks }: { events: KestravoEvent[]; tasks: KestravoTask[] }) {
  const keyOf = useMemo(() => new Map(tasks.map((t) => [t.id, t.key])), [tasks]);
  const box = useRef<HTMLOListElement>(null);
  const stuck = useRef(true);
  const last = events.length ? events[events.length - 1].id : 0;
  useEffect(() => {
    // Follows new entries while the user is at the bottom; a look further up is not disturbed.
    if (stuck.current && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [last]);
  return (
    <section className="kv-section kv-feed-section">
      <h3>Live feed</h3>
      {events.length === 0 ? (
        <p className="kv-muted">Nothing has happened yet.</p>
      ) : (
        <ol
          ref={box}
          className="kv-feed"
          aria-label="Mission log"
          onScroll={(e) => {
            const el = e.currentTarget;
            stuck.current = el.scrollHeight - el.scrollTop - el.clientHeight < 24;
          }}
        >
          {events.map((event) => (
            <li key={event.id} className="kv-event" data-event-kind={event.kind}>
              <span className="kv-event-time">{time(event.atMs)}</span>
              {event.taskId && <span className="kv-node-key">{keyOf.get(event.taskId) ?? event.taskId}</span>}
              <span className="kv-event-kind">{event.kind}</span>
              <span className="kv-event-detail">{event.detail ?? ""}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

function taskBox(task: KestravoTask, mission: KestravoMission): GraphBox {
  const facts: GraphBox["facts"] = [{ text: `${taskStateLabel(task.state)} · ${engineName(task.engine)}`, tone: stateTone(task.state) }];
  const extra: string[] = [];
  if (task.rounds > 0) extra.push(`round ${task.rounds}/${mission.maxRounds}`);
  if (task.verification) extra.push(task.verification.passed ? "verified" : task.verification.timedOut ? "timed out" : "failed checks");
  if (extra.length) facts.push({ text: extra.join(" · "), tone: task.verification && !task.verification.passed ? "bad" : undefined });
  return { id: task.id, key: task.key, title: task.title, facts, tone: stateTone(task.state) };
}

function Body({ view, close }: { view: MissionView; close: () => void }) {
  const { mission, tasks, edges } = view;
  const [editing, setEditing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const graph = useMemo(() => missionGraph(tasks, edges), [tasks, edges]);
  const needs = useMemo(() => dependsOnKeys(tasks, edges), [tasks, edges]);
  const actions = missionActions(mission.state, tasks);
  const branch = reviewBranchOf(view);

  // A plan that stopped waiting for approval (approved elsewhere, replanned) cannot be edited any more.
  useEffect(() => {
    if (!actions.editPlan) setEditing(false);
  }, [actions.editPlan]);

  const run = async (action: () => Promise<boolean>) => {
    setBusy(true);
    try {
      return await action();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="kv-mission" data-mission={mission.id} data-mission-state={mission.state}>
      <header className="kv-mission-head">
        <div className="kv-objective">{mission.objective}</div>
        <div className="kv-mission-facts">
          <span className={`kv-badge kv-tone-${stateTone(mission.state)}`} data-state-label="">
            {missionStateLabel(mission.state)}
          </span>
          <span>
            planned by {engineName(mission.planner)}, worked by {engineName(mission.worker)}
          </span>
          <span>{MODE_LABELS[mission.mode ?? ""] ?? mission.mode}</span>
          <span>
            {mission.maxParallel} at a time · {mission.maxRounds} correction round{mission.maxRounds === 1 ? "" : "s"}
          </span>
          <span title={mission.verifyCommand ?? undefined}>{mission.verifyCommand ? <>verified by <code>{mission.verifyCommand}</code></> : "no verification command"}</span>
        </div>
        {mission.error && (
          <div className={`kv-note ${mission.state === "failed" ? "kv-note-error" : "kv-note-warn"}`} data-mission-error="">
            {mission.error}
          </div>
        )}
        <div className="kv-actions">
          {actions.approve && !editing && (
            <button className="btn primary" disabled={busy} data-action="approve" onClick={() => void run(() => approveMission(mission.id))}>
              Approve and Start
            </button>
          )}
          {actions.editPlan && !editing && (
            <button className="btn" disabled={busy} data-action="edit-plan" onClick={() => setEditing(true)}>
              Edit Plan
            </button>
          )}
          {actions.replan && !editing && (
            <button className="btn" disabled={busy} data-action="replan" onClick={() => void run(() => replanMission(mission))}>
              Plan Again
            </button>
          )}
          {actions.resume && (
            <button className="btn primary" disabled={busy} data-action="resume" onClick={() => void run(() => resumeMission(mission.id))}>
              Resume
            </button>
          )}
          {actions.cancel && (
            <button className="btn" disabled={busy} data-action="cancel" onClick={() => void run(() => cancelMission(mission.id))}>
              Cancel Mission
            </button>
          )}
          {view.plannerSession !== null && (
            <button className="btn" data-action="watch-planner" onClick={() => openAgent(view.plannerSession!, "KESTRAVO planner", mission.folder, mission.planner)}>
              Watch Planner
            </button>
          )}
          {view.review && (
            <button className="btn" data-action="open-review" onClick={() => openToolPane("review", "Review")}>
              Open Review
            </button>
          )}
          {actions.remove && (
            <button
              className="btn danger"
              disabled={busy}
              data-action="delete"
              onClick={() =>
                void run(async () => {
                  const gone = await deleteMission(mission);
                  if (gone) close();
                  return gone;
                })
              }
            >
              Delete
            </button>
          )}
        </div>
      </header>

      {mission.report && <Report report={mission.report} />}
      {!mission.report && branch && (
        <div className="kv-review-line" data-review-branch={branch}>
          <GitBranch size={13} /> Review branch <code>{branch}</code>
          {view.review?.reviewCommit && <> at <code>{shortOid(view.review.reviewCommit)}</code></>}
        </div>
      )}

      <section className="kv-section">
        <h3>Plan</h3>
        {editing ? (
          <PlanEditor
            initial={draftFromMission(tasks, edges)}
            onCancel={() => setEditing(false)}
            onSave={async (plan) => {
              const saved = await savePlan(mission.id, plan);
              if (saved) setEditing(false);
              return saved;
            }}
          />
        ) : tasks.length === 0 ? (
          <p className="kv-muted" data-plan-empty="">
            {mission.state === "planning"
              ? `${engineName(mission.planner)} is reading the repository and making the plan…`
              : "This mission has no plan."}
          </p>
        ) : (
          <>
            {mission.state === "ready" && <p className="kv-note">Review the plan: edit it, have it planned again, or approve it to start the workers.</p>}
            <PlanGraph layout={graph} boxes={tasks.map((t) => taskBox(t, mission))} selected={selected} onSelect={(id) => setSelected(selected === id ? null : id)} />
          </>
        )}
      </section>

      {!editing && tasks.length > 0 && (
        <section className="kv-section">
          <h3>Tasks</h3>
          <ul className="kv-tasks">
            {tasks.map((task) => (
              <TaskRow
                key={task.id}
                task={task}
                mission={mission}
                needs={needs[task.id] ?? []}
                sessionId={view.sessions[task.id]}
                selected={selected === task.id}
                onSelect={() => setSelected(selected === task.id ? null : task.id)}
              />
            ))}
          </ul>
        </section>
      )}

      <Feed events={view.events} tasks={tasks} />
      {isAtWork(mission.state) && <div className="kv-muted kv-live">Updated every few seconds while the mission is at work.</div>}
    </div>
  );
}

export function MissionPane({ missionId, close }: { missionId: string; close: () => void }) {
  useEffect(() => watchMission(missionId), [missionId]);
  const view = useKestravo((s) => s.views[missionId]);
  const error = useKestravo((s) => s.viewErrors[missionId]);
  if (!view && error) return <div className="kv-message kv-error">{`This mission could not be shown: ${error}`}</div>;
  if (!view) return <div className="kv-message">Reading the mission…</div>;
  return (
    <>
      {error && <div className="kv-note kv-note-error">{`Could not refresh the mission: ${error}`}</div>}
      <Body view={view} close={close} />
    </>
  );
}
