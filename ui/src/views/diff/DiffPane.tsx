// A file's changes as a unified diff: staged (HEAD against the index) or changes (the index against
// the working file). Read from the repository's whole diff and cut to the one file.

import { useCallback, useEffect, useState } from "react";
import { RefreshCw } from "lucide-react";
import { api } from "../../api";
import { errorMessage, listen } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { fileDiffSection, relativeTo, type DiffText } from "../scm/model";
import { refreshScm, useScm } from "../scm/store";
import "../scm/scm.css";
import { DiffBlock } from "./DiffBlock";

export interface DiffParams {
  path: string;
  staged: boolean;
}

// The repository folder that holds the path: the longest known one that is a prefix of it.
function repoFor(path: string, roots: string[]): string | null {
  let best: string | null = null;
  for (const root of roots) {
    const base = root.endsWith("/") ? root : root + "/";
    if (path.startsWith(base) && (!best || root.length > best.length)) best = root;
  }
  return best;
}

export function DiffPane({ params }: PaneProps<DiffParams>) {
  const statuses = useScm((s) => s.statuses);
  const [text, setText] = useState<string | null>(null);
  const [note, setNote] = useState<string>("");
  const root = repoFor(params.path, statuses.map((s) => s.repoRoot));
  const shownPath = root ? relativeTo(root, params.path) : params.path;

  const load = useCallback(async () => {
    if (statuses.length === 0) await refreshScm();
    const known = (useScm.getState().statuses ?? []).map((s) => s.repoRoot);
    const repo = repoFor(params.path, known);
    try {
      const diff = await api.git.git_diff_text<DiffText>({ staged: !!params.staged });
      const section = repo ? fileDiffSection(diff.text, relativeTo(repo, params.path)) : "";
      setText(section);
      if (section) setNote("");
      else if (diff.truncated) setNote("The repository's diff is too long to show this file here.");
      else setNote(params.staged ? "No staged changes in this file." : "No unstaged changes in this file.");
    } catch (error) {
      setText(null);
      setNote(errorMessage(error));
    }
  }, [params.path, params.staged]);

  useEffect(() => {
    void load();
    let unlisten: (() => void) | undefined;
    let alive = true;
    listen("fs-changed", () => void load())
      .then((stop) => (alive ? (unlisten = stop) : stop()))
      .catch(() => {});
    return () => {
      alive = false;
      unlisten?.();
    };
  }, [load]);

  return (
    <div className="zv-view zv-diff" data-pane="diff">
      <div className="zv-toolbar">
        <span className="zv-toolbar-path" title={params.path}>
          {shownPath} · {params.staged ? "staged (HEAD ↔ index)" : "changes (index ↔ working file)"}
        </span>
        <button className="zv-icon" aria-label="Refresh" title="Refresh" onClick={() => void load()}>
          <RefreshCw size={14} />
        </button>
      </div>
      <div className="zv-scroll">
        {note && <div className="zv-message-box">{note}</div>}
        {text && <DiffBlock text={text} />}
      </div>
    </div>
  );
}
