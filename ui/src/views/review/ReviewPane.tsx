// The Review pane: the agent worktrees of the open repository grouped by mission, with snapshot
// (collect), conflict check, integration into the mission's review branch, verification, the diff
// of each worktree and removal.

import { useCallback, useEffect, useRef, useState } from "react";
import { RefreshCw } from "lucide-react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { confirm, notify, prompt } from "../../ui/notify";
import { useWorkspace } from "../../workspace/store";
import { DiffBlock } from "../diff/DiffBlock";
import { isTrustRefusal, relativeTo, type DiffText } from "../scm/model";
import {
  conflictText,
  defaultSelection,
  groupByMission,
  integrationText,
  isUnsavedWorkRefusal,
  removalText,
  shortOid,
  snapshotText,
  verificationText,
  type ConflictReport,
  type FileVersions,
  type IntegrationOutcome,
  type ListedMission,
  type ListedWorktree,
  type RemoveOutcome,
  type Verification,
  type WorktreeSnapshot,
} from "./model";
import "../scm/scm.css";
import "./review.css";

// Verification runs get ten minutes, well inside the command's own limits.
const VERIFY_TIMEOUT_SECS = 600;

type Note = { kind: "ok" | "error" | "info"; text: string; output?: string };

function NoteBox({ note }: { note: Note | null | undefined }) {
  if (!note) return null;
  return (
    <div className={`zv-note zv-note-${note.kind} zv-review-note`}>
      {note.text}
      {note.output ? <pre className="zv-pre zv-review-output">{note.output}</pre> : null}
    </div>
  );
}

let lastVerifyCommand = "";

async function askVerifyCommand(where: string): Promise<string | null> {
  const command = await prompt("Verify", lastVerifyCommand, `Command to run in ${where} (one line, for example a test run)`, "make test");
  if (command === null || command.trim() === "") return null;
  lastVerifyCommand = command.trim();
  return lastVerifyCommand;
}

function verificationNote(result: Verification): Note {
  return { kind: result.passed ? "ok" : "error", text: verificationText(result), output: result.output };
}

function WorktreeRow({
  worktree,
  selected,
  onSelect,
  reload,
}: {
  worktree: ListedWorktree;
  selected: boolean;
  onSelect: (on: boolean) => void;
  reload: () => void;
}) {
  const [note, setNote] = useState<Note | null>(null);
  const [diff, setDiff] = useState<DiffText | null>(null);
  const [file, setFile] = useState<FileVersions | null>(null);
  const [busy, setBusy] = useState(false);

  const run = noteRunner(setBusy, setNote);

  const collect = () =>
    run("Could not collect", async () => {
      const snapshot = await api.worktree.worktree_collect<WorktreeSnapshot>({ id: worktree.id });
      reload();
      return { kind: "ok", text: snapshotText(snapshot) };
    });

  const showDiff = () =>
    run("Could not read the diff", async () => {
      if (diff) {
        setDiff(null);
        return null;
      }
      setDiff(await api.worktree.worktree_diff<DiffText>({ id: worktree.id }));
      return null;
    });

  const showFile = (path: string) =>
    run("Could not read the file", async () => {
      setFile(await api.worktree.worktree_file<FileVersions>({ id: worktree.id, path: relativeTo(worktree.path, path) }));
      return null;
    });

  const verify = () =>
    run("Could not verify", async () => {
      const command = await askVerifyCommand(`${worktree.owner}'s worktree`);
      if (!command) return null;
      setNote({ kind: "info", text: `Running ${command}…` });
      const result = await api.worktree.worktree_verify<Verification>({
        target: "worktree",
        id: worktree.id,
        command,
        timeoutSecs: VERIFY_TIMEOUT_SECS,
      });
      return verificationNote(result);
    });

  const remove = () =>
    run("Could not remove", async () => {
      const sure = await confirm(
        "Remove Worktree",
        `Remove ${worktree.owner}'s worktree at ${worktree.path}? Its branch is kept when it has commits of its own.`,
        "Remove",
        true,
      );
      if (!sure) return null;
      let outcome: RemoveOutcome;
      try {
        outcome = await api.worktree.worktree_remove<RemoveOutcome>({ id: worktree.id, force: false });
      } catch (error) {
        if (!isUnsavedWorkRefusal(error)) throw error;
        const force = await confirm("Unsaved Work", `${errorMessage(error)}.`, "Remove Anyway", true);
        if (!force) return null;
        outcome = await api.worktree.worktree_remove<RemoveOutcome>({ id: worktree.id, force: true });
      }
      notify("success", removalText(outcome, worktree.owner));
      reload();
      return null;
    });

  return (
    <li className="zv-worktree" data-worktree={worktree.id}>
      <div className="zv-worktree-head">
        <input
          type="checkbox"
          aria-label={`Integrate ${worktree.owner}`}
          checked={selected}
          disabled={!worktree.snapshotCommit}
          onChange={(event) => onSelect(event.target.checked)}
        />
        <span className="zv-engine-name zv-worktree-owner">{worktree.owner}</span>
        <span className="zv-file-folder" title={worktree.path}>
          {worktree.branch}
        </span>
      </div>
      <div className="zv-worktree-facts">
        {!worktree.present && <span className="zv-badge zv-badge-warn">folder missing</span>}
        <span className="zv-badge">{worktree.changes.length} uncommitted</span>
        <span className="zv-badge">{worktree.commitsAhead} commits</span>
        <span className={`zv-badge ${worktree.snapshotCommit ? "zv-badge-ok" : "zv-badge-off"}`}>
          {worktree.snapshotCommit ? `collected ${shortOid(worktree.snapshotCommit)}` : "not collected"}
        </span>
      </div>
      <div className="zv-worktree-actions">
        <button className="zv-button" disabled={busy || !worktree.present} onClick={() => void collect()}>
          Collect
        </button>
        <button className="zv-button" disabled={busy} onClick={() => void showDiff()}>
          {diff ? "Hide Diff" : "Diff"}
        </button>
        <button className="zv-button" disabled={busy || !worktree.present} onClick={() => void verify()}>
          Verify…
        </button>
        <button className="zv-button" disabled={busy} onClick={() => void remove()}>
          Remove…
        </button>
      </div>
      <NoteBox note={note} />
      {worktree.changes.length > 0 && (
        <ul className="zv-files">
          {worktree.changes.map((change) => (
            <li key={change.path} className="zv-file" onClick={() => void showFile(change.path)} title="Compare with the base">
              <span className="zv-file-name">{relativeTo(worktree.path, change.path)}</span>
              <span className="zv-file-folder" />
              <span className="zv-letter">{change.untracked ? "U" : change.worktree !== "." ? change.worktree : change.index}</span>
            </li>
          ))}
        </ul>
      )}
      {file && (
        <div className="zv-review-file">
          <div className="zv-review-file-head">
            <span>{file.path}</span>
            <button className="zv-icon" aria-label="Close comparison" onClick={() => setFile(null)}>
              ×
            </button>
          </div>
          <div className="zv-review-sides">
            <pre className="zv-pre">{file.original ?? "(not in the base)"}</pre>
            <pre className="zv-pre">{file.modified ?? "(deleted or not text)"}</pre>
          </div>
        </div>
      )}
      {diff && (
        <div className="zv-review-diffbox">
          <div className="zv-file-folder">
            {diff.files} file{diff.files === 1 ? "" : "s"} changed{diff.truncated ? " (cut: too long to show whole)" : ""}
          </div>
          {diff.text ? <DiffBlock className="zv-review-diff" text={diff.text} /> : <div className="zv-empty">No changes since the base.</div>}
        </div>
      )}
    </li>
  );
}

function MissionCard({
  mission,
  worktrees,
  reload,
}: {
  mission: ListedMission | null;
  worktrees: ListedWorktree[];
  reload: () => void;
}) {
  const [selected, setSelected] = useState<string[]>(() => defaultSelection(worktrees));
  const [note, setNote] = useState<Note | null>(null);
  const [busy, setBusy] = useState(false);

  const known = useRef(new Set(selected));
  const collectedKey = defaultSelection(worktrees).join(",");
  useEffect(() => {
    // Newly collected worktrees join the selection; ones no longer collected leave it; the user's
    // own choices for the others stay.
    const collected = defaultSelection(worktrees);
    const fresh = collected.filter((id) => !known.current.has(id));
    known.current = new Set(collected);
    setSelected((old) => [...old.filter((id) => known.current.has(id)), ...fresh.filter((id) => !old.includes(id))]);
  }, [collectedKey]);

  const run = noteRunner(setBusy, setNote);

  const check = () =>
    run("Could not check for conflicts", async () => {
      const report = await api.worktree.worktree_conflicts<ConflictReport>({ missionId: mission!.id });
      return { kind: report.pairs.length ? "error" : "ok", text: conflictText(report, worktrees) };
    });

  const integrate = () =>
    run("Could not integrate", async () => {
      const ids = worktrees.map((w) => w.id).filter((id) => selected.includes(id));
      if (ids.length === 0) return { kind: "info", text: "Choose at least one collected worktree to integrate." };
      const outcome = await api.worktree.worktree_integrate<IntegrationOutcome>({ missionId: mission!.id, ids });
      reload();
      return { kind: outcome.conflicts.length || outcome.skipped.length ? "info" : "ok", text: integrationText(outcome, worktrees) };
    });

  const verifyReview = () =>
    run("Could not verify", async () => {
      const command = await askVerifyCommand("the review worktree");
      if (!command) return null;
      setNote({ kind: "info", text: `Running ${command}…` });
      const result = await api.worktree.worktree_verify<Verification>({
        target: "review",
        id: mission!.id,
        command,
        timeoutSecs: VERIFY_TIMEOUT_SECS,
      });
      return verificationNote(result);
    });

  return (
    <section className="zv-mission" data-mission={mission?.id ?? ""}>
      <div className="zv-mission-head">
        <div className="zv-mission-title">{mission ? mission.objective || `Mission ${mission.id}` : "Other worktrees"}</div>
        {mission && (
          <div className="zv-file-folder">
            from {mission.baseBranch ?? "a detached HEAD"} at {shortOid(mission.baseCommit)} · review branch {mission.reviewBranch}
            {mission.reviewCommit ? ` at ${shortOid(mission.reviewCommit)}` : ""}
            {mission.reviewPresent && mission.reviewPath ? ` · checked out in ${mission.reviewPath}` : ""}
          </div>
        )}
      </div>
      {mission && (
        <div className="zv-worktree-actions">
          <button className="zv-button" disabled={busy} onClick={() => void check()}>
            Check Conflicts
          </button>
          <button className="zv-primary" disabled={busy || selected.length === 0} onClick={() => void integrate()}>
            Integrate Selected ({selected.length})
          </button>
          <button className="zv-button" disabled={busy || !mission.reviewPresent} onClick={() => void verifyReview()}>
            Verify Review…
          </button>
        </div>
      )}
      <NoteBox note={note} />
      <ul className="zv-files">
        {worktrees.length === 0 && <li className="zv-empty">No worktrees left in this mission.</li>}
        {worktrees.map((worktree) => (
          <WorktreeRow
            key={worktree.id}
            worktree={worktree}
            selected={selected.includes(worktree.id)}
            onSelect={(on) => setSelected((old) => (on ? [...old, worktree.id] : old.filter((id) => id !== worktree.id)))}
            reload={reload}
          />
        ))}
      </ul>
    </section>
  );
}

// Runs one action of a row or the mission bar: busy while it runs, its answer or its error shown as the note.
function noteRunner(setBusy: (busy: boolean) => void, setNote: (note: Note) => void) {
  return async (what: string, body: () => Promise<Note | null>) => {
    setBusy(true);
    try {
      const next = await body();
      if (next) setNote(next);
    } catch (error) {
      setNote({ kind: "error", text: `${what}: ${errorMessage(error)}` });
    } finally {
      setBusy(false);
    }
  };
}

export function ReviewPane({ active }: PaneProps) {
  const roots = useWorkspace((s) => s.roots);
  const [missions, setMissions] = useState<ListedMission[]>([]);
  const [worktrees, setWorktrees] = useState<ListedWorktree[]>([]);
  const [error, setError] = useState<unknown>(null);
  const [loaded, setLoaded] = useState(false);

  const [missionsPending, setMissionsPending] = useState(false);
  const loads = useRef(0);

  // The worktrees show as soon as they are listed; the missions may take longer (opening them puts
  // right what an interrupted integration left) and group the worktrees when they come.
  const load = useCallback(async () => {
    const seq = ++loads.current;
    const current = () => seq === loads.current;
    setMissionsPending(true);
    const listed = api.worktree.worktree_list<ListedWorktree[]>().then((next) => {
      if (current()) setWorktrees(next);
    });
    const grouped = api.worktree.worktree_missions<ListedMission[]>().then((next) => {
      if (current()) setMissions(next);
    });
    try {
      await listed;
      if (current()) setError(null);
    } catch (failure) {
      if (current()) setError(failure);
    } finally {
      if (current()) setLoaded(true);
    }
    try {
      await grouped;
    } catch (failure) {
      if (current()) setError(failure);
    } finally {
      if (current()) setMissionsPending(false);
    }
  }, []);

  useEffect(() => {
    if (active && roots.length > 0) void load();
  }, [active, roots, load]);

  let body: JSX.Element;
  if (roots.length === 0) body = <div className="zv-message-box">Open a folder to review the work of its agents.</div>;
  else if (error && isTrustRefusal(error)) body = (
      <div className="zv-message-box zv-trust">
        Agent worktrees are off while this folder is not trusted: trust this folder to review the agents&apos; work.
      </div>
    );
  else if (error) body = <div className="zv-message-box zv-error">{errorMessage(error)}</div>;
  else if (!loaded) body = <div className="zv-message-box">Reading the worktrees…</div>;
  else if (missions.length === 0 && worktrees.length === 0)
    body = (
      <div className="zv-message-box">
        No agent worktrees yet. Launch agents with “One git worktree per agent” and their work shows here.
      </div>
    );
  else
    body = (
      <>
        {groupByMission(missions, worktrees).map((group) => (
          <MissionCard key={group.mission?.id ?? "-"} mission={group.mission} worktrees={group.worktrees} reload={() => void load()} />
        ))}
      </>
    );

  return (
    <div className="zv-view zv-review" data-pane="review">
      <div className="zv-toolbar">
        <span className="zv-toolbar-title">Review</span>
        <button className="zv-icon" aria-label="Refresh" title="Refresh" onClick={() => void load()}>
          <RefreshCw size={14} />
        </button>
      </div>
      <div className="zv-scroll">
        {loaded && !error && missionsPending && worktrees.length > 0 && <div className="zv-muted" data-missions-pending>Reading the missions…</div>}
        {body}
      </div>
    </div>
  );
}
