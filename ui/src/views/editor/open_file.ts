// Opening files in editor panes, with a position to reveal once the editor exists.
import { flushSync } from "react-dom";
import { dockApi, findPanel, openPaneNow, panelsOfType } from "../../layout/dock";
import { openPane } from "../../layout/open_pane";
import { basename } from "../common/paths";
import { documentOpening, documentRead } from "../../lsp/document_hooks";
import { docOf, isPreloading, preloadDocument, readAheadOnItsWay } from "./documents";
import { warmLanguageOf } from "./language_warmup";
import { viewerFor } from "./media";
import { decideOpen, type EditorTab } from "./preview";

export interface Reveal {
  line: number;
  column: number;
  length?: number;
}

type RevealListener = (path: string) => void;

const pending = new Map<string, Reveal>();
const listeners = new Set<RevealListener>();

export function requestReveal(path: string, reveal: Reveal): void {
  pending.set(path, reveal);
  for (const listener of listeners) listener(path);
}

export function takePendingReveal(path: string): Reveal | undefined {
  const reveal = pending.get(path);
  pending.delete(path);
  return reveal;
}

export function onRevealRequested(listener: RevealListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface OpenFileOptions {
  preview?: boolean;
  reveal?: Reveal;
  // Open the file's text even when another kind of editor claims the file.
  text?: boolean;
}

// Other editors (an extension's custom editor) may claim a file before it opens as text. Asking is
// kept apart from opening, so a file can be asked about before it is opened (see `prepareOpen`).
export interface FileClaim {
  claims(path: string): boolean;
  open(path: string): void;
}
const claims: FileClaim[] = [];
const claimOf = (path: string): FileClaim | undefined => claims.find((claim) => claim.claims(path));

export function addFileClaim(claim: FileClaim): () => void {
  claims.push(claim);
  return () => {
    const at = claims.indexOf(claim);
    if (at >= 0) claims.splice(at, 1);
  };
}

interface EditorPanelParams {
  path?: string;
  preview?: boolean;
}

// A text editor about to mount for the file: its read, its language mode and its language server
// start now, beside the page's work of laying out the new pane, and the server hears of the text as
// soon as it is read. Only a head start: when it fails the editor reads the file itself and reports
// what went wrong.
function startReading(path: string): void {
  // A click has started it already when the open that follows it comes.
  if (viewerFor(path) !== "text" || docOf(path) || isPreloading(path)) return;
  try {
    // The server's start and the read go first: both wait on other processes, and the language's
    // mode (a throwaway model, a few milliseconds of the page) loads while they run.
    documentOpening(path);
    preloadDocument(path).then(
      (file) => documentRead(path, file.content),
      () => {},
    );
    warmLanguageOf(path);
  } catch {
    // no page bridge (tests outside the window)
  }
}

// A file that a click will open once the selection is drawn: its read and its language server start
// now, so the frame the click waits for does not hold them back.
export function prepareOpen(path: string): void {
  if (!claimOf(path)) startReading(path);
}

// A preview pane taking another file waits for that file's read, when one is on its way, up to this
// long: the pane then changes once, to the new text, instead of to the old text held read-only and
// again a frame or two later (for a large file, two drawings of the editor where one will do).
const READ_WAIT_MS = 150;
let waitingReplace: (() => void) | null = null;

function onceRead(path: string, then: () => void): void {
  const reading = readAheadOnItsWay(path);
  if (!reading) {
    then();
    return;
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = () => {
    if (waitingReplace !== run) return;
    waitingReplace = null;
    clearTimeout(timer);
    then();
  };
  waitingReplace = run;
  timer = setTimeout(run, READ_WAIT_MS);
  // In a task of its own: answers that came in beside the read (its language server's start) are
  // taken first rather than after the editor's long work on the new text.
  const soon = () => setTimeout(run, 0);
  reading.then(soon, soon);
}

// An open editor of the file is brought forward (a preview turns permanent when opened for good);
// a preview reuses the preview pane unless its document has unsaved changes; otherwise the editor
// opens as a tab beside the active or first editor, or by the canvas's own placement without one.
export function openFile(path: string, options: OpenFileOptions = {}): void {
  // An earlier open still waiting for its file goes first, as it would have without the wait.
  waitingReplace?.();
  const claim = options.text || options.reveal ? undefined : claimOf(path);
  if (claim) {
    claim.open(path);
    return;
  }
  if (options.reveal) requestReveal(path, options.reveal);
  const preview = !!options.preview;
  if (!dockApi()) {
    startReading(path);
    openPane({ type: "editor", params: { path, preview }, title: basename(path) });
    return;
  }
  const editors = panelsOfType("editor");
  const params = (p: (typeof editors)[number]) => (p.params ?? {}) as EditorPanelParams;
  const tabs: EditorTab[] = editors.map((p) => ({ id: p.id, path: params(p).path ?? "", preview: !!params(p).preview, group: p.group?.id }));
  const decision = decideOpen(tabs, path, preview, (p) => !!docOf(p)?.dirty, dockApi()?.activeGroup?.id);
  const target = decision.action === "open" ? undefined : editors.find((p) => p.id === decision.id);
  if (decision.action === "activate" && target) {
    if (decision.pin) target.api.updateParameters({ ...params(target), preview: false });
    target.api.setActive();
    return;
  }
  if (decision.action === "replace" && target) {
    startReading(path);
    // Rendered in the same task rather than one of its own, so the editor takes the text at once.
    onceRead(path, () => {
      // Closed meanwhile, or its file edited meanwhile: where the file goes is decided again.
      if (!findPanel(target.id) || docOf(params(target).path ?? "")?.dirty) return openFile(path, options);
      flushSync(() => {
        target.api.updateParameters({ path, preview: true });
        target.api.setTitle(basename(path));
        target.api.setActive();
      });
    });
    return;
  }
  startReading(path);
  const active = dockApi()?.activePanel;
  const beside = active && active.api.component === "editor" ? active : editors[0];
  if (beside) findPanel(beside.id)?.api.setActive();
  openPaneNow({ type: "editor", params: { path, preview }, title: basename(path), placement: beside ? "tab" : "auto" });
}
