// The merge pane of a conflicted file: git's current and incoming sides beside each other and the
// working file, with its conflict markers, as the editable result. Completing the merge is refused
// while marker blocks remain; otherwise the result is saved, the file staged and the pane closed.

import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { api } from "../../api";
import { errorMessage, listen } from "../../bridge";
import { openLauncher } from "../../agents/launch";
import type { PaneProps } from "../../layout/registry";
import { notify } from "../../ui/notify";
import { docOf, loadDocument, saveDocument, type TextFileAnswer } from "../editor/documents";
import { useWorkspace } from "../../workspace/store";
import { relativePath } from "../common/paths";
import { refreshScm } from "../scm/store";
import { findConflicts } from "./conflicts";
import type { MergeActions, MergeSides } from "./MergeEditors";
import "../scm/scm.css";
import "./merge.css";

const MergeEditors = lazy(() => import("./MergeEditors"));

export interface MergeParams {
  path: string;
}

interface SidesAnswer {
  base: string | null;
  current: string | null;
  incoming: string | null;
}

export function refusedText(count: number): string {
  return `Resolve the ${count === 1 ? "remaining conflict" : `${count} remaining conflicts`} before completing the merge.`;
}

// What the agent is asked to do with the file; it names the file and how many blocks are left.
export function agentTask(relative: string, conflicts: number): string {
  const blocks = conflicts === 1 ? "one conflict block" : `${conflicts} conflict blocks`;
  return (
    `Resolve the merge conflicts in ${relative}. It has ${blocks} marked with "<<<<<<<", "=======" and ">>>>>>>". ` +
    "Keep what both sides meant to do, remove every conflict marker and make sure the file is still correct. " +
    "Do not stage or commit the file: the user completes the merge."
  );
}

export function MergePane({ params, active, close }: PaneProps<MergeParams>) {
  const roots = useWorkspace((s) => s.roots);
  const [sides, setSides] = useState<MergeSides | null>(null);
  const [file, setFile] = useState<TextFileAnswer | null>(null);
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  // Set by a refused completion; the sentence follows the count and goes once none is left.
  const [refused, setRefused] = useState(false);
  const [left, setLeft] = useState(0);
  const counted = useCallback((count: number) => setLeft(count), []);
  const shownPath = relativePath(roots, params.path);

  // Git's sides are read again on every change of the files; the result follows its document.
  const loadSides = useCallback(async () => {
    try {
      const answer = await api.git.git_merge_sides<SidesAnswer>({ path: params.path });
      setSides((old) =>
        old && old.current === answer.current && old.incoming === answer.incoming
          ? old
          : { current: answer.current ?? null, incoming: answer.incoming ?? null },
      );
    } catch (error) {
      setNote(errorMessage(error));
    }
  }, [params.path]);

  useEffect(() => {
    let alive = true;
    loadDocument(params.path).then(
      (loaded) => alive && setFile(loaded),
      (error) => alive && setNote(errorMessage(error)),
    );
    return () => {
      alive = false;
    };
  }, [params.path]);

  useEffect(() => {
    void loadSides();
    let unlisten: (() => void) | undefined;
    let alive = true;
    listen("fs-changed", () => void loadSides())
      .then((stop) => (alive ? (unlisten = stop) : stop()))
      .catch(() => {});
    return () => {
      alive = false;
      unlisten?.();
    };
  }, [loadSides]);

  const complete = async (text: string) => {
    const remaining = findConflicts(text).length;
    if (remaining > 0) {
      setRefused(true);
      notify("warning", refusedText(remaining));
      return;
    }
    setBusy(true);
    try {
      // A failed save has told the user why (or asked about a newer file on disk); nothing is staged.
      if (!(await saveDocument(params.path))) return;
      try {
        await api.git.git_stage({ paths: [params.path] });
      } catch (error) {
        setNote(`The result was saved but could not be staged: ${errorMessage(error)}`);
        return;
      }
      void refreshScm();
      close();
    } finally {
      setBusy(false);
    }
  };

  // The agent reads the file from disk, so the user's edits so far are saved first.
  const resolveWithAgent = async (conflicts: number) => {
    if (docOf(params.path)?.dirty && !(await saveDocument(params.path))) return;
    openLauncher(1, false, agentTask(shownPath, Math.max(conflicts, 1)));
  };

  const actions: MergeActions = {
    complete: (text) => void (busy ? undefined : complete(text)),
    resolveWithAgent: (conflicts) => void resolveWithAgent(conflicts),
    counted,
  };

  return (
    <div className="zv-view zv-merge" data-pane="merge" data-path={params.path}>
      <div className="zv-toolbar">
        <span className="zv-toolbar-path" title={params.path}>
          {shownPath}
        </span>
      </div>
      {note && <div className="zv-message-box zv-merge-note">{note}</div>}
      {refused && left > 0 && <div className="zv-message-box zv-merge-refused">{refusedText(left)}</div>}
      {sides && file && (
        <Suspense fallback={<div className="zv-muted zv-pad">Loading the editor…</div>}>
          <MergeEditors path={params.path} file={file} sides={sides} active={active} actions={actions} />
        </Suspense>
      )}
    </div>
  );
}
