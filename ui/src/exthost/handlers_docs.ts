// The host's requests about documents, editors and diagnostics: workspace edits (open documents
// through their editor model, closed files through the back end's file commands, always inside the
// workspace's roots), saving, opening and showing documents, editor edits, selections and
// decorations, diagnostic collections (into the Problems store, shown as markers) and languages.
// The code editor's side plugs in through `EditorSide` when the editor is loaded; until then every
// document is a closed file.

import { api } from "../api";
import { errorMessage } from "../bridge";
import { clearServerDiagnostics, setFileDiagnostics, useLsp } from "../lsp/store";
import { fileUri, uriToPath } from "../lsp/convert";
import { docOf, saveAllDocuments, saveDocument, dirtyPaths, renameDocuments, type TextFileAnswer } from "../views/editor/documents";
import { openFile } from "../views/editor/open_file";
import { basename } from "../views/common/paths";
import { useWorkspace } from "../workspace/store";
import type { ExtHostConnection } from "./connection";
import { applyTextEdits, diagnosticsToLsp, planWorkspaceEdit, type HostRange, type HostSelection, type HostTextEdit, type PlannedStep } from "./docs_convert";
import { hostLog } from "./store";

export interface OpenText {
  uri: string;
  languageId: string;
  version: number;
  text: string;
  isDirty: boolean;
  eol: "lf" | "crlf";
}

export interface EditorEdit {
  version: number | null;
  edits: HostTextEdit[];
  eol: "lf" | "crlf" | null;
  undoStopBefore: boolean;
  undoStopAfter: boolean;
}

// What the code editor lends once it is loaded.
export interface EditorSide {
  // The document of an open model, as the host knows documents.
  openText(path: string): OpenText | null;
  // Applies edits to an open model (one undoable step); false when no model is open.
  applyToModel(path: string, edits: HostTextEdit[]): boolean;
  languageOfPath(path: string): string;
  editorShowing(path: string): string | null;
  editorEdit(id: string, edit: EditorEdit): boolean;
  insertSnippet(id: string, snippet: string, ranges: HostRange[] | null): boolean;
  reveal(id: string, range: HostRange, type: number): boolean;
  setSelections(id: string, selections: HostSelection[]): boolean;
  setOptions(id: string, options: Record<string, unknown>): boolean;
  setDecorations(id: string, key: string, decorations: unknown[]): void;
  createDecorationType(key: string, options: Record<string, unknown>): void;
  disposeDecorationType(key: string): void;
  setLanguage(path: string, languageId: string): boolean;
  languages(): string[];
  setLanguageConfiguration(handle: string, languageId: string, config: Record<string, unknown> | null): void;
  openVirtual(uri: string, text: string, languageId: string): void;
  updateVirtual(uri: string, text: string): void;
  // Sends the set of editors now, so the host knows an editor before an answer names it.
  sendEditorsNow(): void;
  // Tells a host that has just started about the open documents and editors.
  announce(connection: ExtHostConnection): void;
  // The host is gone: its decorations, language settings and virtual documents go too.
  forget(): void;
}

let side: EditorSide | null = null;
let announceTo: (() => ExtHostConnection | null) | null = null;

export function setEditorSide(next: EditorSide): void {
  side = next;
  const connection = announceTo?.();
  if (connection) next.announce(connection);
}

export function editorSide(): EditorSide | null {
  return side;
}

// Diagnostics of extensions share the Problems store with the language servers, each collection
// under an id of its own.
const EXT_PREFIX = "exthost:";
const collectionId = (owner: string) => `${EXT_PREFIX}${owner}`;

export function forgetHostDocuments(): void {
  for (const id of Object.keys(useLsp.getState().diagnostics)) if (id.startsWith(EXT_PREFIX)) clearServerDiagnostics(id);
  side?.forget();
}

export function announceOpenDocuments(connection: ExtHostConnection): void {
  side?.announce(connection);
}

const str = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);

function pathOfUri(value: unknown): string {
  const path = typeof value === "string" ? uriToPath(value) : null;
  if (!path) throw new Error(`not a file address: ${String(value)}`);
  return path;
}

async function readClosed(path: string): Promise<TextFileAnswer> {
  return api.fs.fs_read_text<TextFileAnswer>({ path });
}

// One step of a workspace edit; a failure ends the edit (steps done stay done).
async function runStep(step: PlannedStep): Promise<void> {
  if (step.kind === "text") {
    if (side?.applyToModel(step.path, step.edits)) return;
    const file = await readClosed(step.path);
    const text = applyTextEdits(file.content, step.edits);
    await api.fs.fs_write_text({ path: step.path, content: text, encoding: file.encoding ?? "utf8", expectedMtimeMs: file.mtimeMs });
    return;
  }
  if (step.kind === "create") {
    const exists = await api.fs.fs_stat({ path: step.path }).then(
      () => true,
      () => false,
    );
    if (exists && step.ignoreIfExists) return;
    if (exists && !step.overwrite) throw new Error(`${step.path} already exists`);
    if (!exists) await api.fs.fs_create_file({ path: step.path });
    if (step.contents !== null || exists) await api.fs.fs_write_text({ path: step.path, content: step.contents ?? "", encoding: "utf8", expectedMtimeMs: null });
    return;
  }
  if (step.kind === "delete") {
    const exists = await api.fs.fs_stat({ path: step.path }).then(
      () => true,
      () => false,
    );
    if (!exists && step.ignoreIfNotExists) return;
    // To the trash: an extension's deletion can be taken back.
    await api.fs.fs_delete({ path: step.path, permanent: false });
    return;
  }
  const target = await api.fs.fs_stat({ path: step.to }).then(
    () => true,
    () => false,
  );
  if (target && step.ignoreIfExists) return;
  if (target && !step.overwrite) throw new Error(`${step.to} already exists`);
  if (target) await api.fs.fs_delete({ path: step.to, permanent: false });
  const fromDir = step.from.slice(0, step.from.lastIndexOf("/"));
  const toDir = step.to.slice(0, step.to.lastIndexOf("/"));
  let moved = step.from;
  if (fromDir !== toDir) moved = await api.fs.fs_move_into<string>({ path: step.from, destDir: toDir });
  if (basename(moved) !== basename(step.to)) await api.fs.fs_rename({ path: moved, newName: basename(step.to) });
  renameDocuments(step.from, step.to);
}

export async function applyWorkspaceEdit(record: unknown, roots: readonly string[]): Promise<boolean> {
  const operations = (record as { operations?: unknown } | null)?.operations;
  const plan = planWorkspaceEdit(operations, roots);
  if ("refused" in plan) {
    hostLog("warn", `A workspace edit was refused: ${plan.refused}.`);
    return false;
  }
  for (const step of plan.steps) {
    try {
      await runStep(step);
    } catch (error) {
      hostLog("warn", `A workspace edit stopped: ${errorMessage(error)}`);
      return false;
    }
  }
  return true;
}

// Waits until an editor shows the path (its pane and the code editor load on first use).
async function editorFor(path: string, timeoutMs = 20000): Promise<string | null> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const id = side?.editorShowing(path) ?? null;
    if (id || Date.now() > deadline) return id;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function installDocsHandlers(connection: ExtHostConnection, current: () => ExtHostConnection | null): void {
  announceTo = current;
  const on = connection.onRequest.bind(connection);

  on("workspace.applyEdit", ([record]) => applyWorkspaceEdit(record, useWorkspace.getState().roots));

  on("workspace.openDocument", async ([uri]) => {
    const path = pathOfUri(uri);
    const open = side?.openText(path);
    if (open) return open;
    const file = await readClosed(path);
    return { uri: fileUri(path), languageId: side?.languageOfPath(path) ?? "plaintext", version: 1, text: file.content, isDirty: false, eol: file.eol === "crlf" ? "crlf" : "lf" };
  });

  on("workspace.save", async ([uri]) => {
    const path = pathOfUri(uri);
    if (!docOf(path)) return false;
    return saveDocument(path);
  });
  on("workspace.saveAll", async () => {
    await saveAllDocuments(false);
    return dirtyPaths().length === 0;
  });

  on("window.showTextDocument", async ([uri, options]) => {
    const opts = (options ?? {}) as { preview?: boolean; selection?: HostRange; preserveFocus?: boolean };
    const path = pathOfUri(uri);
    const reveal = opts.selection ? { line: opts.selection.start.line + 1, column: opts.selection.start.character + 1 } : undefined;
    openFile(path, { preview: opts.preview === true, reveal, text: true });
    const id = await editorFor(path);
    if (!id) throw new Error(`${basename(path)} did not open in an editor`);
    side?.sendEditorsNow();
    return id;
  });

  const editorCall = <T>(work: (s: EditorSide) => T, fallback: T): T => (side ? work(side) : fallback);
  on("window.editors.edit", ([id, edit]) => editorCall((s) => s.editorEdit(str(id), edit as EditorEdit), false));
  on("window.editors.insertSnippet", ([id, snippet, ranges]) => editorCall((s) => s.insertSnippet(str(id), str(snippet), Array.isArray(ranges) ? (ranges as HostRange[]) : null), false));
  on("window.editors.reveal", ([id, range, type]) => editorCall((s) => s.reveal(str(id), range as HostRange, typeof type === "number" ? type : 0), false));
  on("window.editors.setSelections", ([id, selections]) => editorCall((s) => s.setSelections(str(id), Array.isArray(selections) ? (selections as HostSelection[]) : []), false));
  on("window.editors.setOptions", ([id, options]) => editorCall((s) => s.setOptions(str(id), (options ?? {}) as Record<string, unknown>), false));
  on("window.editors.setDecorations", ([id, key, decorations]) => side?.setDecorations(str(id), str(key), Array.isArray(decorations) ? decorations : []));
  on("window.decorationType.create", ([key, options]) => side?.createDecorationType(str(key), (options ?? {}) as Record<string, unknown>));
  on("window.decorationType.dispose", ([key]) => side?.disposeDecorationType(str(key)));

  on("diagnostics.change", ([owner, name, entries]) => {
    const id = collectionId(str(owner));
    for (const entry of Array.isArray(entries) ? entries : []) {
      if (!Array.isArray(entry)) continue;
      const path = typeof entry[0] === "string" ? uriToPath(entry[0]) : null;
      // Diagnostics of documents that are not files have no place in the Problems pane.
      if (!path) continue;
      setFileDiagnostics({ serverId: id, serverName: str(name, "extension"), path, diagnostics: diagnosticsToLsp(entry[1]) });
    }
  });
  on("diagnostics.clear", ([owner]) => clearServerDiagnostics(collectionId(str(owner))));

  on("languages.getLanguages", () => side?.languages() ?? []);
  on("languages.setDocumentLanguage", ([uri, languageId]) => {
    const path = pathOfUri(uri);
    if (!side?.setLanguage(path, str(languageId))) throw new Error(`${basename(path)} is not open`);
    return null;
  });
  on("languages.setConfiguration", ([handle, languageId, config]) =>
    side?.setLanguageConfiguration(str(handle), str(languageId), config && typeof config === "object" ? (config as Record<string, unknown>) : null),
  );

  on("workspace.openVirtualDocument", ([uri, text, languageId]) => side?.openVirtual(str(uri), str(text), str(languageId, "plaintext")));
  on("workspace.updateVirtualDocument", ([uri, text]) => side?.updateVirtual(str(uri), str(text)));
}
