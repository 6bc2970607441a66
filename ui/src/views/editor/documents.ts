// Open text documents: loading through the file commands, encoding, line ends, the modification time
// the next save must find on disk, unsaved state, auto-save timers, saving, reverting and write
// conflicts. The editor that shows a document binds its text here; nothing in this file needs the
// code editor itself.
import { create } from "zustand";
import { api } from "../../api";
import { errorMessage, isAppError } from "../../bridge";
import { notify } from "../../ui/notify";
import { installUnsavedDocuments } from "../../workspace/unsaved";
import { basename, isUnder } from "../common/paths";
import { onFsChanged } from "../common/fs_events";
import { settingNow } from "../common/settings";
import { type Encoding, type Eol, isEncoding, prepareSaveText } from "./encodings";

export interface TextFileAnswer {
  path: string;
  content: string;
  encoding: Encoding;
  eol: Eol;
  size: number;
  mtimeMs: number;
}

export interface DocState {
  path: string;
  encoding: Encoding;
  eol: Eol;
  mtimeMs: number | null;
  dirty: boolean;
  // The file on disk is newer than what the document was loaded from or last saved as.
  changedOnDisk: boolean;
  deleted: boolean;
  autoSavePaused: boolean;
}

// What the editor showing a document lends to it.
export interface TextBinding {
  getText(): string;
  // Replaces the whole text (a reload); the change can be undone.
  setText(text: string): void;
  // The current text becomes the saved state.
  markSaved(): void;
  setEol(eol: Eol): void;
}

interface DocumentsState {
  docs: Record<string, DocState>;
  // The path whose user save met a newer file on disk and waits for the user's choice.
  conflictAsk: string | null;
}

export const useDocuments = create<DocumentsState>(() => ({ docs: {}, conflictAsk: null }));

const loads = new Map<string, Promise<TextFileAnswer>>();
const bindings = new Map<string, TextBinding>();
const saveChains = new Map<string, Promise<unknown>>();
const autoSaveTimers = new Map<string, ReturnType<typeof setTimeout>>();
let conflictResolve: ((choice: "cancel" | "reload" | "overwrite") => void) | null = null;

function patch(path: string, change: Partial<DocState>): void {
  useDocuments.setState((state) => {
    const doc = state.docs[path];
    if (!doc) return state;
    return { docs: { ...state.docs, [path]: { ...doc, ...change } } };
  });
}

export function docOf(path: string): DocState | undefined {
  return useDocuments.getState().docs[path];
}

// Read ahead when an editor was asked for, kept for the editor that is about to mount; the answer
// once it has come in, so an editor can take it without waiting a task.
interface ReadAhead {
  running: Promise<TextFileAnswer>;
  answer?: TextFileAnswer;
}
const preloads = new Map<string, ReadAhead>();
const PRELOAD_KEPT_MS = 3000;

// Starts reading a file whose editor is about to open, so the read runs beside the page's own work of
// making the editor (the first load of the file then takes this answer).
export function preloadDocument(path: string): Promise<TextFileAnswer> {
  const kept = preloads.get(path);
  if (kept) return kept.running;
  const ahead: ReadAhead = { running: loadDocument(path) };
  preloads.set(path, ahead);
  const drop = () => setTimeout(() => preloads.get(path) === ahead && preloads.delete(path), PRELOAD_KEPT_MS);
  ahead.running.then((answer) => {
    ahead.answer = answer;
    drop();
  }, drop);
  return ahead.running;
}

// A read ahead of the file that is still on its way (settles when its answer comes in).
export function readAheadOnItsWay(path: string): Promise<TextFileAnswer> | undefined {
  const ahead = preloads.get(path);
  return ahead && !ahead.answer ? ahead.running : undefined;
}

// The answer of a read ahead of the file that has already come in; undefined while it is still on its
// way (or none was started). A render may look at it; its commit takes it.
export const readDocumentWaiting = (path: string): TextFileAnswer | undefined => preloads.get(path)?.answer;

// The same answer, taken as `loadDocument` would take it.
export function takeReadDocument(path: string): TextFileAnswer | undefined {
  const answer = readDocumentWaiting(path);
  if (answer) preloads.delete(path);
  return answer;
}

// Whether a read ahead of the file is on its way or waits for its editor.
export const isPreloading = (path: string): boolean => preloads.has(path);

// Loads a file's text; a second open of the same path while it loads waits for the same answer.
export function loadDocument(path: string): Promise<TextFileAnswer> {
  const ahead = preloads.get(path);
  if (ahead) {
    preloads.delete(path);
    return ahead.running;
  }
  const running = loads.get(path);
  if (running) return running;
  const load = api.fs.fs_read_text<TextFileAnswer>({ path }).then(
    (file) => {
      loads.delete(path);
      const encoding: Encoding = isEncoding(file.encoding) ? file.encoding : "utf8";
      useDocuments.setState((state) => ({
        docs: {
          ...state.docs,
          [path]: state.docs[path] ?? {
            path,
            encoding,
            eol: file.eol === "crlf" ? "crlf" : "lf",
            mtimeMs: file.mtimeMs,
            dirty: false,
            changedOnDisk: false,
            deleted: false,
            autoSavePaused: false,
          },
        },
      }));
      startWatching();
      return file;
    },
    (error) => {
      loads.delete(path);
      throw error;
    },
  );
  loads.set(path, load);
  return load;
}

export function bindText(path: string, binding: TextBinding): () => void {
  bindings.set(path, binding);
  return () => {
    if (bindings.get(path) === binding) bindings.delete(path);
  };
}

// Forgets a document no pane shows any more.
export function releaseDocument(path: string): void {
  bindings.delete(path);
  const timer = autoSaveTimers.get(path);
  if (timer) clearTimeout(timer);
  autoSaveTimers.delete(path);
  useDocuments.setState((state) => {
    const docs = { ...state.docs };
    delete docs[path];
    return { docs };
  });
}

export function setDirty(path: string, dirty: boolean): void {
  const doc = docOf(path);
  if (!doc) return;
  if (doc.dirty !== dirty) patch(path, { dirty });
  if (dirty) scheduleAutoSave(path);
}

export function setEncoding(path: string, encoding: Encoding): void {
  patch(path, { encoding });
}

export function setEol(path: string, eol: Eol): void {
  bindings.get(path)?.setEol(eol);
  patch(path, { eol });
}

function scheduleAutoSave(path: string): void {
  if (settingNow<string>("files.autoSave", "off") !== "afterDelay") return;
  const old = autoSaveTimers.get(path);
  if (old) clearTimeout(old);
  const delay = Math.max(100, Number(settingNow("files.autoSaveDelay", 1000)) || 1000);
  autoSaveTimers.set(
    path,
    setTimeout(() => {
      autoSaveTimers.delete(path);
      const doc = docOf(path);
      if (doc?.dirty && !doc.changedOnDisk && !doc.autoSavePaused) void saveDocument(path, { auto: true });
    }, delay),
  );
}

function serialized<T>(path: string, work: () => Promise<T>): Promise<T> {
  const previous = saveChains.get(path) ?? Promise.resolve();
  const next = previous.catch(() => {}).then(work);
  saveChains.set(path, next);
  void next.finally(() => {
    if (saveChains.get(path) === next) saveChains.delete(path);
  });
  return next;
}

export interface SaveOptions {
  // An automatic save: a conflict pauses auto save for the file instead of asking.
  auto?: boolean;
  // Write whatever is on disk over (the user chose "Overwrite").
  overwrite?: boolean;
}

// Saves one document; answers true when the text is on disk. Saves of one document run one after another.
export function saveDocument(path: string, options: SaveOptions = {}): Promise<boolean> {
  return serialized(path, () => writeDocument(path, options));
}

async function writeDocument(path: string, options: SaveOptions): Promise<boolean> {
  const doc = docOf(path);
  const binding = bindings.get(path);
  if (!doc || !binding) return false;
  const raw = binding.getText();
  const text = prepareSaveText(
    raw,
    doc.eol,
    !!settingNow("files.trimTrailingWhitespace", false),
    !!settingNow("files.insertFinalNewline", false),
  );
  if (text !== raw) binding.setText(text);
  const expectedMtimeMs = options.overwrite || doc.deleted ? null : doc.mtimeMs;
  try {
    const stat = await api.fs.fs_write_text<{ mtimeMs: number }>({ path, content: text, encoding: doc.encoding, expectedMtimeMs });
    // Edits made while the save was on its way stay unsaved.
    const current = binding.getText();
    if (current === text) binding.markSaved();
    patch(path, {
      mtimeMs: stat.mtimeMs,
      dirty: current !== text,
      changedOnDisk: false,
      deleted: false,
      autoSavePaused: false,
    });
    return true;
  } catch (error) {
    if (isAppError(error) && error.kind === "Conflict") {
      patch(path, { changedOnDisk: true });
      if (options.auto) {
        patch(path, { autoSavePaused: true });
        notify("warning", `${basename(path)} changed on disk. Auto save paused for this file.`);
        return false;
      }
      const choice = await askConflict(path);
      if (choice === "overwrite") return writeDocument(path, { overwrite: true });
      if (choice === "reload") {
        await reloadDocument(path);
        return false;
      }
      return false;
    }
    notify("error", `Could not save ${basename(path)}: ${errorMessage(error)}`);
    return false;
  }
}

function askConflict(path: string): Promise<"cancel" | "reload" | "overwrite"> {
  conflictResolve?.("cancel");
  return new Promise((resolve) => {
    conflictResolve = (choice) => {
      conflictResolve = null;
      useDocuments.setState({ conflictAsk: null });
      resolve(choice);
    };
    useDocuments.setState({ conflictAsk: path });
  });
}

// The answer to the "File changed on disk" question.
export function answerConflict(choice: "cancel" | "reload" | "overwrite"): void {
  conflictResolve?.(choice);
}

// Replaces the document's text by the file on disk (undoable in the editor).
export async function reloadDocument(path: string): Promise<void> {
  const binding = bindings.get(path);
  try {
    const file = await api.fs.fs_read_text<TextFileAnswer>({ path });
    binding?.setEol(file.eol === "crlf" ? "crlf" : "lf");
    binding?.setText(file.content);
    binding?.markSaved();
    patch(path, {
      mtimeMs: file.mtimeMs,
      encoding: isEncoding(file.encoding) ? file.encoding : "utf8",
      eol: file.eol === "crlf" ? "crlf" : "lf",
      dirty: false,
      changedOnDisk: false,
      deleted: false,
      autoSavePaused: false,
    });
  } catch (error) {
    if (isAppError(error) && error.kind === "NotFound") patch(path, { deleted: true });
    else notify("error", `Could not reload ${basename(path)}: ${errorMessage(error)}`);
  }
}

export function dirtyPaths(): string[] {
  return Object.values(useDocuments.getState().docs)
    .filter((d) => d.dirty)
    .map((d) => d.path);
}

// Saves every document with unsaved changes (silently skipping those in conflict when automatic).
export async function saveAllDocuments(auto = false): Promise<void> {
  for (const doc of Object.values(useDocuments.getState().docs)) {
    if (!doc.dirty) continue;
    if (auto && (doc.changedOnDisk || doc.autoSavePaused)) continue;
    await saveDocument(doc.path, { auto });
  }
}

// A path that was renamed or moved: its documents follow.
export function renameDocuments(oldPath: string, newPath: string): void {
  useDocuments.setState((state) => {
    const docs: Record<string, DocState> = {};
    for (const [path, doc] of Object.entries(state.docs)) {
      const moved = isUnder(path, oldPath) ? newPath + path.slice(oldPath.length) : path;
      docs[moved] = { ...doc, path: moved };
      if (moved !== path) {
        const binding = bindings.get(path);
        if (binding) {
          bindings.delete(path);
          bindings.set(moved, binding);
        }
      }
    }
    return { docs };
  });
}

// Checks one open document against the disk after a change event.
async function checkDocument(path: string): Promise<void> {
  const doc = docOf(path);
  if (!doc) return;
  try {
    const stat = await api.fs.fs_stat<{ mtimeMs: number }>({ path });
    const now = docOf(path);
    if (!now) return;
    if (now.deleted) patch(path, { deleted: false });
    if (now.mtimeMs !== null && stat.mtimeMs === now.mtimeMs) return;
    if (!now.dirty) await reloadDocument(path);
    else patch(path, { changedOnDisk: true });
  } catch (error) {
    if (isAppError(error) && error.kind === "NotFound") patch(path, { deleted: true });
  }
}

let watching = false;

function startWatching(): void {
  if (watching) return;
  watching = true;
  onFsChanged(({ paths, overflow }) => {
    for (const path of Object.keys(useDocuments.getState().docs)) {
      if (overflow || paths.some((changed) => isUnder(path, changed))) void checkDocument(path);
    }
  });
  window.addEventListener("blur", () => {
    if (settingNow<string>("files.autoSave", "off") === "onFocusChange") void saveAllDocuments(true);
  });
}

// Documents whose changes the user chose to drop when closing their last editor.
const discarding = new Set<string>();

export function markDiscard(path: string): void {
  discarding.add(path);
}

export function takeDiscard(path: string): boolean {
  return discarding.delete(path);
}

// How many editors show each path (kept by the code editor).
export const editorCounts = new Map<string, number>();

// Set by the code editor: drops a document's text now, or as soon as its last editor closes.
let discarder: (path: string) => void = markDiscard;

export function setDiscarder(next: (path: string) => void): void {
  discarder = next;
}

// What the frame asks before a folder switch or closing the window.
installUnsavedDocuments({
  list: () => dirtyPaths().map(basename),
  async saveAll() {
    let ok = true;
    for (const path of dirtyPaths()) ok = (await saveDocument(path)) && ok;
    return ok;
  },
  discardAll() {
    for (const path of dirtyPaths()) {
      discarder(path);
      setDirty(path, false);
    }
  },
});
