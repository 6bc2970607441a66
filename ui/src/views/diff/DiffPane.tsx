// A file's changes side by side: staged (HEAD against the index) or changes (the index against the
// working file, which stays editable and saves like an editor).

import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { RefreshCw } from "lucide-react";
import { api } from "../../api";
import { errorMessage, listen } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { loadDocument, type TextFileAnswer } from "../editor/documents";
import { relativeTo } from "../scm/model";
import { useScm } from "../scm/store";
import "../scm/scm.css";
import type { RightSide } from "./SideBySideDiff";

const SideBySideDiff = lazy(() => import("./SideBySideDiff"));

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

// The file's text at a revision ("" is the index); a file missing there is empty.
async function gitText(path: string, rev: string): Promise<string> {
  const text = await api.git.git_show<string | null>({ path, rev });
  return typeof text === "string" ? text : "";
}

export function DiffPane({ params, active }: PaneProps<DiffParams>) {
  const statuses = useScm((s) => s.statuses);
  const staged = !!params.staged;
  const [original, setOriginal] = useState<string | null>(null);
  const [right, setRight] = useState<RightSide | null>(null);
  const [note, setNote] = useState<string>("");
  const root = repoFor(params.path, statuses.map((s) => s.repoRoot));
  const shownPath = root ? relativeTo(root, params.path) : params.path;

  // The git sides are read again on every refresh; the working file is loaded once and then kept
  // current by its document.
  const load = useCallback(async () => {
    try {
      const left = await gitText(params.path, staged ? "HEAD" : "");
      if (staged) {
        const index = await gitText(params.path, "");
        setRight((old) => (old?.kind === "text" && old.text === index ? old : { kind: "text", text: index }));
      }
      setOriginal(left);
      setNote("");
    } catch (error) {
      setNote(errorMessage(error));
    }
  }, [params.path, staged]);

  useEffect(() => {
    if (staged) return;
    let alive = true;
    loadDocument(params.path).then(
      (file: TextFileAnswer) => alive && setRight({ kind: "document", file }),
      (error) => alive && setNote(errorMessage(error)),
    );
    return () => {
      alive = false;
    };
  }, [params.path, staged]);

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
    <div className="zv-view zv-diff" data-pane="diff" data-path={params.path} data-staged={staged}>
      <div className="zv-toolbar">
        <span className="zv-toolbar-path" title={params.path}>
          {shownPath} · {staged ? "staged (HEAD ↔ index)" : "changes (index ↔ working file)"}
        </span>
        <button className="zv-icon" aria-label="Refresh" title="Refresh" onClick={() => void load()}>
          <RefreshCw size={14} />
        </button>
      </div>
      {note && <div className="zv-message-box">{note}</div>}
      {original !== null && right && (
        <Suspense fallback={<div className="zv-muted zv-pad">Loading the editor…</div>}>
          <SideBySideDiff path={params.path} original={original} right={right} active={active} />
        </Suspense>
      )}
    </div>
  );
}
