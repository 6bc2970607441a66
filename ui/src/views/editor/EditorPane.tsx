// The "editor" pane: breadcrumbs of the path under its root, then the code editor, the media viewer
// or the PDF viewer, with the document's notices (changed or deleted on disk) and the save conflict
// question.
import { lazy, Suspense, useEffect, useLayoutEffect, useState } from "react";
import { api } from "../../api";
import { errorMessage, isAppError } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { useWorkspace } from "../../workspace/store";
import { basename, relativePath, rootFor } from "../common/paths";
import { onEntryDeleted, onEntryMoved } from "../explorer/actions";
import { answerConflict, loadDocument, readDocumentWaiting, reloadDocument, saveDocument, takeReadDocument, useDocuments, type TextFileAnswer } from "./documents";
import { openFailureText } from "./encodings";
import { MediaViewer } from "./MediaViewer";
import { viewerFor } from "./media";
import { previewKeptByEdit } from "./preview";
import { documentOpening } from "../../lsp/manager";

const CodeEditor = lazy(() => import("./CodeEditor"));
const PdfViewer = lazy(() => import("./PdfViewer"));

export interface EditorParams {
  path: string;
  preview?: boolean;
}

export function EditorPane({ params, active, setTitle, setParams, close }: PaneProps<EditorParams>) {
  const path = params.path;
  const kind = viewerFor(path);

  useEffect(() => setTitle(basename(path)), [path, setTitle]);

  // A preview whose document gets unsaved changes becomes a permanent tab.
  const dirty = useDocuments((s) => !!s.docs[path]?.dirty);
  useEffect(() => {
    if (previewKeptByEdit(params.preview, dirty)) setParams({ ...params, preview: false });
  }, [dirty, params, setParams]);

  // A renamed or moved file keeps its pane; a deleted one without unsaved changes closes it.
  useEffect(() => {
    const stopMove = onEntryMoved((oldPath, newPath) => {
      if (path === oldPath || path.startsWith(oldPath + "/")) setParams({ ...params, path: newPath + path.slice(oldPath.length) });
    });
    const stopGone = onEntryDeleted((gone) => {
      if (path !== gone && !path.startsWith(gone + "/")) return;
      if (!useDocuments.getState().docs[path]?.dirty) close();
    });
    return () => {
      stopMove();
      stopGone();
    };
  }, [path, params, setParams, close]);

  return (
    <div className="zv-pane zv-editor-pane" data-pane="editor" data-path={path}>
      <Breadcrumbs path={path} />
      {kind === "text" ? (
        // Not keyed by the path: a preview that turns to another file keeps its editor, which shows the
        // old file (each text stays with the path it was read for) until the new one is read.
        <TextEditor path={path} active={active} />
      ) : kind === "pdf" ? (
        <Suspense fallback={<div className="zv-muted zv-pad">Loading the PDF viewer…</div>}>
          <PdfViewer path={path} />
        </Suspense>
      ) : (
        <MediaViewer path={path} kind={kind} />
      )}
    </div>
  );
}

function Breadcrumbs({ path }: { path: string }) {
  const roots = useWorkspace((s) => s.roots);
  const root = rootFor(roots, path);
  const parts = (root ? [basename(root), ...relativePath(roots, path).split("/")] : path.split("/").filter(Boolean)).filter(Boolean);
  return (
    <div className="zv-breadcrumbs" aria-label="Breadcrumbs">
      {parts.map((part, i) => (
        <span key={i} className="zv-crumb">
          {i > 0 && <span className="codicon codicon-chevron-right zv-crumb-sep" />}
          {part}
        </span>
      ))}
    </div>
  );
}

function TextEditor({ path, active }: { path: string; active: boolean }) {
  // The file shown and the path it was read for: a change of path keeps the editor (read-only) on the
  // previous file until the next one is read, and the editor then takes it in place.
  const [file, setFile] = useState<{ path: string; answer: TextFileAnswer } | null>(null);
  const [failure, setFailure] = useState<{ kind?: string; message: string } | null>(null);
  // A new path whose text has already been read is taken in the render that brings it: React renders
  // again at once, so the editor is never committed holding the previous file read-only for the new
  // path (for a large file, two changes of the editor's options and ~10 ms, for nothing).
  if (file?.path !== path) {
    const ready = readDocumentWaiting(path);
    if (ready) setFile({ path, answer: ready });
  }
  const doc = useDocuments((s) => s.docs[path]);
  const asking = useDocuments((s) => s.conflictAsk === path);

  // In the commit that brings the new path, so a file read ahead (a click starts its read) reaches
  // the editor before the page draws again rather than a frame or two later.
  useLayoutEffect(() => {
    let alive = true;
    setFailure(null);
    performance.mark(`zolt-load-start:${path}`);
    documentOpening(path);
    const ready = takeReadDocument(path);
    if (ready) {
      performance.mark(`zolt-loaded:${path}`);
      // Usually taken during the render already: then the state stands as it is.
      setFile((shown) => (shown?.path === path && shown.answer === ready ? shown : { path, answer: ready }));
      return;
    }
    loadDocument(path).then(
      (answer) => {
        performance.mark(`zolt-loaded:${path}`);
        if (alive) setFile({ path, answer });
      },
      (error) => alive && setFailure({ kind: isAppError(error) ? error.kind : undefined, message: errorMessage(error) }),
    );
    return () => {
      alive = false;
    };
  }, [path]);

  if (failure) {
    return (
      <div className="zv-open-failure" role="alert">
        <p className="zv-failure-title">{openFailureText(failure.kind)}</p>
        <p className="zv-muted">{failure.message}</p>
        {failure.kind !== "NotFound" && (
          <button className="zv-button" onClick={() => void api.fs.fs_reveal({ path }).catch(() => {})}>
            Reveal in File Manager
          </button>
        )}
      </div>
    );
  }
  if (!file) return <div className="zv-muted zv-pad">Loading…</div>;
  return (
    <>
      {doc?.deleted && (
        <div className="zv-notice warning" data-notice="deleted">
          This file was deleted on disk. Saving writes it again.
        </div>
      )}
      {doc?.changedOnDisk && !doc.deleted && (
        <div className="zv-notice warning" data-notice="changed">
          <span>
            This file changed on disk{doc.autoSavePaused ? "; auto save is paused for it" : ""}.
          </span>
          <button className="zv-small" onClick={() => void reloadDocument(path)}>
            Reload from disk
          </button>
          <button className="zv-small" onClick={() => void saveDocument(path, { overwrite: true })}>
            Overwrite
          </button>
        </div>
      )}
      <Suspense fallback={<div className="zv-muted zv-pad">Loading the editor…</div>}>
        <CodeEditor path={file.path} file={file.answer} active={active} stale={file.path !== path} />
      </Suspense>
      {asking && <ConflictQuestion path={path} />}
    </>
  );
}

function ConflictQuestion({ path }: { path: string }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") answerConflict("cancel");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div className="zv-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && answerConflict("cancel")}>
      <div className="zv-modal" role="dialog" aria-modal="true" aria-labelledby="zv-conflict-title" data-dialog="conflict">
        <h3 id="zv-conflict-title">File changed on disk</h3>
        <p>
          {basename(path)} was changed on disk after it was opened. Reload it from disk and lose your changes, or overwrite
          the file with your version?
        </p>
        <div className="zv-modal-buttons">
          <button className="zv-button secondary" onClick={() => answerConflict("cancel")}>
            Cancel
          </button>
          <button className="zv-button secondary" onClick={() => answerConflict("reload")}>
            Reload from disk
          </button>
          <button className="zv-button" autoFocus onClick={() => answerConflict("overwrite")}>
            Overwrite
          </button>
        </div>
      </div>
    </div>
  );
}
