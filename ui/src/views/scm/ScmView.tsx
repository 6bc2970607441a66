// The Source Control side-bar view: each repository's changes grouped as git reports them, staging,
// discarding, commit and amend, the recent commits, and "Initialize Repository" outside any repository.

import { useEffect, useState } from "react";
import { ArrowDownToLine, ArrowUpFromLine, Check, GitCompare, Minus, Plus, RefreshCw, Undo2 } from "lucide-react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { openPane } from "../../layout/open_pane";
import { useRegistry, viewSectionsIn, type PaneProps, type SideViewProps } from "../../layout/registry";
import { confirm, notify } from "../../ui/notify";
import { useWorkspace } from "../../workspace/store";
import {
  branchLabel,
  commitDoneText,
  commitFailedText,
  discardSets,
  fileName,
  folderOf,
  groupFiles,
  letterTitle,
  planCommit,
  relativeTime,
  relativeTo,
  stageFailedText,
  statusLetter,
  RESTRICTED_GIT_NOTE,
  TRUST_MESSAGE,
  type FileGroups,
  type RepoStatus,
  type StatusEntry,
} from "./model";
import { refreshScm, useScm, watchScm } from "./store";
import { runSync, useSync } from "./sync";
import { GithubSection } from "../github/GithubSection";
import { openDiff } from "../diff/open";
import { openMerge } from "../merge/open";
import { openFile } from "../editor/open_file";
import "./scm.css";

type GroupKey = keyof FileGroups;

const GROUP_TITLES: Record<GroupKey, string> = {
  conflicts: "Merge Changes",
  staged: "Staged Changes",
  changes: "Changes",
  untracked: "Untracked Changes",
};

// Runs one git action; its failure becomes an error toast, and the status is read again either way.
async function act(what: string, run: () => Promise<unknown>): Promise<boolean> {
  try {
    await run();
    return true;
  } catch (error) {
    notify("error", `${what}: ${errorMessage(error)}`);
    return false;
  } finally {
    void refreshScm();
  }
}

function showChange(file: StatusEntry, group: GroupKey): void {
  // A file git could not merge opens in the merge editor.
  if (group === "conflicts") openMerge(file.path);
  else if (file.untracked) openFile(file.path, { preview: true });
  else openDiff(file.path, group === "staged");
}

async function discard(files: StatusEntry[]): Promise<void> {
  if (files.length === 0) return;
  const what = files.length === 1 ? `"${fileName(files[0].path)}"` : `${files.length} files`;
  const untracked = files.some((file) => file.untracked);
  const ok = await confirm(
    "Discard Changes",
    `Discard the changes in ${what}? ${untracked ? "Untracked files go to the Trash. " : ""}This cannot be undone from here.`,
    "Discard",
    true,
  );
  if (!ok) return;
  await act("Could not discard", () => api.git.git_discard(discardSets(files)));
}

function FileRow({ file, group, root }: { file: StatusEntry; group: GroupKey; root: string }) {
  const relative = relativeTo(root, file.path);
  const letter = statusLetter(file, group);
  const staged = group === "staged";
  return (
    <li
      className="zv-file"
      data-path={file.path}
      data-group={group}
      title={file.origPath ? `${relativeTo(root, file.origPath)} → ${relative}` : relative}
      onClick={() => showChange(file, group)}
    >
      <span className="zv-file-name">{fileName(file.path)}</span>
      <span className="zv-file-folder">{folderOf(relative)}</span>
      <span className="zv-file-actions" onClick={(event) => event.stopPropagation()}>
        {group !== "staged" && (
          <button
            className="zv-icon"
            aria-label="Discard Changes"
            title="Discard Changes"
            onClick={() => void discard([file])}
          >
            <Undo2 size={14} />
          </button>
        )}
        {staged ? (
          <button
            className="zv-icon"
            aria-label="Unstage"
            title="Unstage Changes"
            onClick={() => void act("Could not unstage", () => api.git.git_unstage({ paths: [file.path] }))}
          >
            <Minus size={14} />
          </button>
        ) : (
          <button
            className="zv-icon"
            aria-label="Stage"
            title={group === "conflicts" ? "Mark as Resolved" : "Stage Changes"}
            onClick={() => void act("Could not stage", () => api.git.git_stage({ paths: [file.path] }))}
          >
            <Plus size={14} />
          </button>
        )}
      </span>
      <span className={`zv-letter zv-letter-${letter === "!" ? "conflict" : letter || "none"}`} title={letterTitle(letter)}>
        {letter}
      </span>
    </li>
  );
}

function Group({ group, files, root }: { group: GroupKey; files: StatusEntry[]; root: string }) {
  const [open, setOpen] = useState(true);
  if (files.length === 0) return null;
  const paths = files.map((file) => file.path);
  return (
    <div className="zv-group" data-group={group}>
      <div className="zv-group-head" onClick={() => setOpen(!open)}>
        <span className="zv-chevron">{open ? "▾" : "▸"}</span>
        <span className="zv-group-title">{GROUP_TITLES[group]}</span>
        <span className="zv-group-actions" onClick={(event) => event.stopPropagation()}>
          {group !== "staged" && (
            <button className="zv-icon" aria-label="Discard All Changes" title="Discard All Changes" onClick={() => void discard(files)}>
              <Undo2 size={14} />
            </button>
          )}
          {group === "staged" ? (
            <button
              className="zv-icon"
              aria-label="Unstage All Changes"
              title="Unstage All Changes"
              onClick={() => void act("Could not unstage", () => api.git.git_unstage({ paths }))}
            >
              <Minus size={14} />
            </button>
          ) : (
            <button
              className="zv-icon"
              aria-label="Stage All Changes"
              title="Stage All Changes"
              onClick={() => void act("Could not stage", () => api.git.git_stage({ paths }))}
            >
              <Plus size={14} />
            </button>
          )}
        </span>
        <span className="zv-count">{files.length}</span>
      </div>
      {open && (
        <ul className="zv-files">
          {files.map((file) => (
            <FileRow key={`${group}:${file.path}`} file={file} group={group} root={root} />
          ))}
        </ul>
      )}
    </div>
  );
}

function Repository({ status, single }: { status: RepoStatus; single: boolean }) {
  const [message, setMessage] = useState("");
  const [amend, setAmend] = useState(false);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ kind: "ok" | "error" | "info"; text: string } | null>(null);
  const groups = groupFiles(status.files);

  const say = (kind: "ok" | "error" | "info", text: string) => {
    setNote({ kind, text });
    notify(kind === "ok" ? "success" : kind === "error" ? "error" : "info", text);
  };

  const commit = async () => {
    const plan = planCommit(message, amend, status.files);
    if (plan.kind === "refuse") return say("info", plan.message);
    if (plan.kind === "nothing") return say("info", plan.message);
    setBusy(true);
    try {
      if (plan.kind === "offer-stage-all") {
        const stageAll = await confirm(
          "Nothing Staged",
          "There are no staged changes. Stage all changes and commit them directly?",
          "Stage All and Commit",
        );
        if (!stageAll) return;
        try {
          await api.git.git_stage({ paths: plan.paths });
        } catch (error) {
          return say("error", stageFailedText(errorMessage(error)));
        }
      }
      try {
        const commit = await api.git.git_commit<string>({ repoRoot: status.repoRoot, message, amend });
        say("ok", commitDoneText(amend, commit));
        setMessage("");
        setAmend(false);
      } catch (error) {
        say("error", commitFailedText(amend, errorMessage(error)));
      }
    } finally {
      setBusy(false);
      void refreshScm();
    }
  };

  return (
    <section className="zv-repo" data-repo={status.repoRoot}>
      <div className="zv-repo-head" title={status.repoRoot}>
        {!single && <span className="zv-repo-name">{fileName(status.repoRoot)}</span>}
        <span className="zv-branch">{branchLabel(status)}</span>
        {status.behind > 0 && <span className="zv-ab">↓{status.behind}</span>}
        {status.ahead > 0 && <span className="zv-ab">↑{status.ahead}</span>}
      </div>
      <div className="zv-commit">
        <textarea
          className="zv-message"
          aria-label="Commit message"
          placeholder={amend ? "Message (empty keeps the last one)" : "Message (Ctrl+Enter to commit)"}
          value={message}
          rows={Math.min(6, Math.max(2, message.split("\n").length))}
          onChange={(event) => setMessage(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              if (!busy) void commit();
            }
          }}
        />
        <div className="zv-commit-row">
          <button className="zv-primary zv-commit-button" disabled={busy} onClick={() => void commit()}>
            <Check size={14} /> {amend ? "Amend" : "Commit"}
          </button>
          <label className="zv-amend">
            <input type="checkbox" checked={amend} onChange={(event) => setAmend(event.target.checked)} /> Amend
          </label>
        </div>
        {note && <div className={`zv-note zv-note-${note.kind}`}>{note.text}</div>}
      </div>
      {status.files.length === 0 && <div className="zv-empty">No changes.</div>}
      <Group group="conflicts" files={groups.conflicts} root={status.repoRoot} />
      <Group group="staged" files={groups.staged} root={status.repoRoot} />
      <Group group="changes" files={groups.changes} root={status.repoRoot} />
      <Group group="untracked" files={groups.untracked} root={status.repoRoot} />
    </section>
  );
}

function CommitLog() {
  const log = useScm((s) => s.log);
  const [open, setOpen] = useState(true);
  const now = Date.now();
  return (
    <div className="zv-group zv-log" data-group="log">
      <div className="zv-group-head" onClick={() => setOpen(!open)}>
        <span className="zv-chevron">{open ? "▾" : "▸"}</span>
        <span className="zv-group-title">Commits</span>
        <span className="zv-count">{log.length}</span>
      </div>
      {open && (
        <ul className="zv-files">
          {log.length === 0 && <li className="zv-empty">No commits yet.</li>}
          {log.map((entry) => (
            <li
              key={entry.oid}
              className="zv-commit-entry"
              data-oid={entry.oid}
              title={`${entry.oid}\n${entry.authorName} <${entry.authorEmail}>\n${
                entry.timestamp ? new Date(entry.timestamp * 1000).toLocaleString() : ""
              }`}
            >
              <span className="zv-subject">{entry.subject}</span>
              <span className="zv-file-folder">
                {entry.shortOid} · {entry.authorName} · {relativeTime(entry.timestamp, now)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function ScmView({ visible }: SideViewProps) {
  const roots = useWorkspace((s) => s.roots);
  useRegistry((s) => s.version);
  const trust = useWorkspace((s) => s.trust);
  const { loaded, statuses, untrusted, error } = useScm();
  const [initializing, setInitializing] = useState(false);
  const syncing = useSync((s) => s.running);
  const restricted = trust !== "trusted";
  const canSync = statuses.length > 0 && !untrusted && !restricted && !syncing;

  useEffect(() => {
    if (visible && roots.length > 0) void refreshScm();
  }, [visible, roots, trust]);

  useEffect(() => (visible ? watchScm() : undefined), [visible]);

  const initialize = async () => {
    setInitializing(true);
    const ok = await act("Could not initialize the repository", () => api.git.git_init());
    setInitializing(false);
    if (ok) notify("success", "Initialized an empty git repository.");
  };

  let body: JSX.Element;
  if (roots.length === 0) {
    body = <div className="zv-message-box">Open a folder to browse files, search and use source control.</div>;
  } else if (untrusted) {
    body = (
      <div className="zv-message-box zv-trust" role="status">
        {TRUST_MESSAGE}
      </div>
    );
  } else if (error) {
    body = <div className="zv-message-box zv-error">{error}</div>;
  } else if (!loaded) {
    body = <div className="zv-message-box">Reading the repository…</div>;
  } else if (statuses.length === 0) {
    body = (
      <div className="zv-message-box">
        <p>The open folder is not a git repository.</p>
        <button className="zv-primary" disabled={initializing} onClick={() => void initialize()}>
          Initialize Repository
        </button>
      </div>
    );
  } else {
    body = (
      <>
        {restricted && (
          <div className="zv-notice warning zv-restricted-git" role="note">
            {RESTRICTED_GIT_NOTE}
          </div>
        )}
        {statuses.map((status) => (
          <Repository key={status.repoRoot} status={status} single={statuses.length === 1} />
        ))}
        <CommitLog />
        <GithubSection repoRoot={statuses[0]?.repoRoot ?? null} />
      </>
    );
  }

  return (
    <div className="zv-view zv-scm" data-view="scm">
      <div className="zv-toolbar">
        <span className="zv-toolbar-title">Source Control</span>
        <button
          className="zv-icon"
          aria-label="Review Agent Work"
          title="Review Agent Work (agent worktrees)"
          onClick={() => openPane({ type: "review", params: {}, title: "Review", reuseKey: "review" })}
        >
          <GitCompare size={14} />
        </button>
        <button
          className="zv-icon"
          aria-label="Pull"
          title="Pull (fast-forward only)"
          disabled={!canSync}
          onClick={() => void runSync("pull")}
        >
          <ArrowDownToLine size={14} />
        </button>
        <button className="zv-icon" aria-label="Push" title="Push" disabled={!canSync} onClick={() => void runSync("push")}>
          <ArrowUpFromLine size={14} />
        </button>
        <button className="zv-icon" aria-label="Refresh" title="Refresh" onClick={() => void refreshScm()}>
          <RefreshCw size={14} />
        </button>
      </div>
      <div className="zv-scroll">
        {body}
        {viewSectionsIn("scm").map((section) => (
          <section.component key={section.id} visible={visible} />
        ))}
      </div>
    </div>
  );
}

// The same view as a pane of the canvas.
export function ScmPane({ active }: PaneProps) {
  return <ScmView visible={active} />;
}
