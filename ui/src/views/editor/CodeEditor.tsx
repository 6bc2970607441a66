// The code editor on one document. Loaded on first use together with the editor core; language
// modes and services load when a model of their language first appears.
import { startsLanguageWorker } from "./monaco_env";
// Language servers follow the editor's documents once the editor is loaded.
import "../../lsp/monaco_client";
// Extensions follow the editor's documents and editors once the editor is loaded.
import "../../exthost/monaco_docs";
// Languages, grammars and snippets of editor extensions apply once the editor is loaded.
import "./extension_grammars";
import * as monaco from "monaco-editor";
import { useEffect, useLayoutEffect, useRef } from "react";
import { useSetting } from "../../settings/effective";
import {
  bindText,
  editorCounts,
  loadDocument,
  markDiscard,
  releaseDocument,
  saveDocument,
  setDirty,
  setDiscarder,
  takeDiscard,
  type TextFileAnswer,
} from "./documents";
import { onRevealRequested, takePendingReveal, type Reveal } from "./open_file";
import { setLanguageWarmer } from "./language_warmup";
import { warmSuggestions } from "./suggest_warmup";
import { languageOfPath } from "../../lsp/language_guess";
import { setEditorStatus, clearEditorStatus, languageText, useEditorStatus } from "./status";
import { forgetEditor, noteEditorFocused } from "./active_editor";
import type { Eol } from "./encodings";
import { editorTheme } from "./editor_theme";
import { timed } from "../../perf/timings";
import { PauseScheduler } from "../../perf/when_typing_pauses";
import { whenIdle } from "../../perf/when_idle";
import { stepSmoothBlink } from "./cursor_blink";


// A model of no file, made and let go, asks for a language's mode before its first file's model
// exists: as the file starts to open (beside its read), or once a listing shows such a file.
const warmedLanguages = new Set<string>();
setLanguageWarmer((path, { tokenizerOnly }) => {
  const language = languageOfPath(path, monaco.languages.getLanguages());
  if (!language || warmedLanguages.has(language)) return;
  if (tokenizerOnly && startsLanguageWorker(language)) return;
  warmedLanguages.add(language);
  monaco.editor.createModel("", language).dispose();
});

export interface ModelEntry {
  model: monaco.editor.ITextModel;
  savedVersion: number;
  users: number;
  unbind: () => void;
}

const models = new Map<string, ModelEntry>();

// The document's model, shared by every editor and working-file diff that shows the file.
export function acquireModel(path: string, file: TextFileAnswer): ModelEntry {
  editorCounts.set(path, (editorCounts.get(path) ?? 0) + 1);
  const found = models.get(path);
  if (found) {
    found.users += 1;
    return found;
  }
  performance.mark(`zolt-model-start:${path}`);
  const model = monaco.editor.createModel(file.content, undefined, monaco.Uri.file(path));
  performance.mark(`zolt-model-created:${path}`);
  model.setEOL(file.eol === "crlf" ? monaco.editor.EndOfLineSequence.CRLF : monaco.editor.EndOfLineSequence.LF);
  const entry: ModelEntry = { model, savedVersion: model.getAlternativeVersionId(), users: 1, unbind: () => {} };
  entry.unbind = bindText(path, {
    getText: () => model.getValue(),
    setText: (text) => {
      if (text === model.getValue()) return;
      model.pushEditOperations([], [{ range: model.getFullModelRange(), text }], () => null);
    },
    markSaved: () => {
      entry.savedVersion = model.getAlternativeVersionId();
      setDirty(path, false);
    },
    setEol: (eol: Eol) =>
      model.pushEOL(eol === "crlf" ? monaco.editor.EndOfLineSequence.CRLF : monaco.editor.EndOfLineSequence.LF),
  });
  model.onDidChangeContent(() =>
    timed("editor.dirty", () => setDirty(path, model.getAlternativeVersionId() !== entry.savedVersion)),
  );
  models.set(path, entry);
  return entry;
}

// A model no editor shows any more is kept while it holds unsaved changes (its pane may only be
// hidden); a clean one is dropped and read again from disk when next shown.
export function releaseModel(path: string): void {
  const entry = models.get(path);
  editorCounts.set(path, Math.max(0, (editorCounts.get(path) ?? 1) - 1));
  if (!entry) return;
  entry.users -= 1;
  if (entry.users > 0) return;
  const discard = takeDiscard(path);
  if (!discard && entry.model.getAlternativeVersionId() !== entry.savedVersion) return;
  entry.unbind();
  entry.model.dispose();
  models.delete(path);
  releaseDocument(path);
}

// Drops a document's model whatever its state (the document was closed and its changes discarded).
export function disposeModel(path: string): void {
  const entry = models.get(path);
  if (!entry || entry.users > 0) return;
  entry.unbind();
  entry.model.dispose();
  models.delete(path);
  releaseDocument(path);
}

setDiscarder((path) => {
  const entry = models.get(path);
  if (entry && entry.users === 0) disposeModel(path);
  else markDiscard(path);
});

function reveal(editor: monaco.editor.IStandaloneCodeEditor, at: Reveal): void {
  const start = { lineNumber: at.line, column: at.column };
  const end = { lineNumber: at.line, column: at.column + (at.length ?? 0) };
  editor.setSelection(monaco.Range.fromPositions(start, end));
  editor.revealRangeInCenterIfOutsideViewport(monaco.Range.fromPositions(start, end));
  editor.focus();
}

// A hidden tab's editor is taken off the page while it may hold the keyboard, and WebKit sends no blur
// for a removed element: the editor would go on thinking it has focus, and typing is routed to the
// first editor that claims focus, so keys pressed in the visible editor landed in a hidden one.
// Tell every off-page editor it lost focus.
function dropOffPageFocus(except?: monaco.editor.ICodeEditor): void {
  for (const other of monaco.editor.getEditors()) {
    if (other === except || !other.hasTextFocus()) continue;
    const input = other.getDomNode()?.querySelector("textarea");
    if (input && !input.isConnected) input.dispatchEvent(new FocusEvent("blur"));
  }
}

export default function CodeEditor({
  path,
  file,
  active,
  stale = false,
}: {
  path: string;
  file: TextFileAnswer;
  active: boolean;
  // Another file is being read for this editor: nothing may be typed into this one meanwhile.
  stale?: boolean;
}) {
  const host = useRef<HTMLDivElement>(null);
  const editorRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const fontSize = useSetting("editor.fontSize", 14);
  const fontFamily = useSetting(
    "editor.fontFamily",
    "'Cascadia Code', 'Cascadia Mono', 'JetBrains Mono', Consolas, 'DejaVu Sans Mono', 'Ubuntu Mono', 'Liberation Mono', monospace",
  );
  const tabSize = useSetting("editor.tabSize", 4);
  const insertSpaces = useSetting("editor.insertSpaces", true);
  const wordWrap = useSetting<"off" | "on" | "bounded">("editor.wordWrap", "off");
  const minimap = useSetting("editor.minimap", true);
  const lineNumbers = useSetting<"on" | "off" | "relative">("editor.lineNumbers", "on");
  const renderWhitespace = useSetting<"none" | "selection" | "all">("editor.renderWhitespace", "selection");
  const cursorBlinking = useSetting<"blink" | "smooth" | "solid">("editor.cursorBlinking", "smooth");

  // The file shown now: the editor outlives a change of file (a preview tab taking the next file),
  // since a new model in the same editor costs the page a fraction of a new editor.
  const shown = useRef(path);
  const fileRef = useRef(file);
  fileRef.current = file;
  const modelChanged = useRef<(next: string) => void>(() => {});

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    let entry = acquireModel(path, file);
    const editor = monaco.editor.create(el, {
      model: entry.model,
      automaticLayout: true,
      theme: editorTheme(),
      fixedOverflowWidgets: true,
      // Return takes a suggestion only when that changes the text. A busy page answered the word
      // list late and with the word just typed in it: the list opened as Return came, and Return
      // "accepted" the same word instead of breaking the line (two typed lines joined).
      acceptSuggestionOnEnter: "smart",
    });
    editorRef.current = editor;
    performance.mark(`zolt-editor-created:${path}`);
    // The cursor's smooth blinking from a timer rather than a CSS animation (cursor_blink.ts); the
    // editor makes its cursor layer again with each model it is given.
    const followBlink = () => {
      const layer = editor.getDomNode()?.querySelector<HTMLElement>(".cursors-layer");
      return layer ? stepSmoothBlink(layer) : () => {};
    };
    let stopBlink = followBlink();
    // An action, not addCommand: a command's key is global and the last editor made would take every
    // Ctrl+S; an action's key is bound to its own editor.
    editor.addAction({
      id: "zolt.save",
      label: "Save",
      keybindings: [monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS],
      run: () => void saveDocument(shown.current),
    });
    const updateStatus = () => {
      const position = editor.getPosition();
      const selections = editor.getSelections() ?? [];
      const model = editor.getModel();
      if (!position || !model) return;
      const language = model.getLanguageId();
      setEditorStatus({
        path: shown.current,
        line: position.lineNumber,
        column: position.column,
        selected: selections.reduce((sum, s) => sum + model.getValueLengthInRange(s), 0),
        selections: Math.max(1, selections.length),
        language: languageText(language, monaco.languages.getLanguages().find((l) => l.id === language)?.aliases),
        languageId: language,
        tabSize: model.getOptions().tabSize,
        insertSpaces: model.getOptions().insertSpaces,
      });
    };
    // The status bar's position follows the cursor once typing pauses (or every half second while
    // it goes on): its re-render and layout are no part of showing the typed text, and between two
    // keys they only held up the next one.
    const statusLater = new PauseScheduler();
    // Meanwhile another editor may have taken the focus and the status bar: it is left to that one.
    const queueStatus = () =>
      statusLater.schedule(() => {
        if (editor.hasTextFocus() || useEditorStatus.getState().status?.path === shown.current) timed("editor.status", updateStatus);
      });
    const subs = [
      editor.onDidChangeCursorSelection(queueStatus),
      editor.onDidFocusEditorText(() => {
        dropOffPageFocus(editor);
        noteEditorFocused(editor);
        updateStatus();
      }),
      editor.onDidChangeModelLanguage(updateStatus),
      editor.onDidChangeModel(() => {
        stopBlink();
        stopBlink = followBlink();
      }),
    ];
    let optionsSub = entry.model.onDidChangeOptions(updateStatus);
    const revealPending = () => {
      const at = takePendingReveal(shown.current);
      if (at) reveal(editor, at);
    };
    revealPending();
    const stopReveal = onRevealRequested((p) => p === shown.current && revealPending());
    modelChanged.current = (next) => {
      const before = shown.current;
      shown.current = next;
      entry = acquireModel(next, fileRef.current);
      editor.setModel(entry.model);
      // For the benches' breakdown: the model in place, and the first frame drawn with it.
      performance.mark(`zolt-model-shown:${next}`);
      requestAnimationFrame(() => performance.mark(`zolt-model-frame:${next}`));
      optionsSub.dispose();
      optionsSub = entry.model.onDidChangeOptions(updateStatus);
      clearEditorStatus(before);
      releaseModel(before);
      revealPending();
      updateStatus();
    };
    updateStatus();
    const cancelWarmup = whenIdle(() => warmSuggestions(editor));
    return () => {
      cancelWarmup();
      stopBlink();
      modelChanged.current = () => {};
      statusLater.cancel();
      stopReveal();
      for (const sub of subs) sub.dispose();
      optionsSub.dispose();
      forgetEditor(editor);
      editor.dispose();
      editorRef.current = null;
      clearEditorStatus(shown.current);
      releaseModel(shown.current);
    };
    // Made once; a later file goes in through `modelChanged`, and the file answer only seeds a model.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Before the page draws, so the new file's first frame is the next one.
  useLayoutEffect(() => {
    if (path !== shown.current) modelChanged.current(path);
  }, [path]);

  useEffect(() => {
    editorRef.current?.updateOptions({
      fontSize,
      fontFamily,
      wordWrap,
      minimap: { enabled: minimap },
      lineNumbers,
      renderWhitespace,
      cursorBlinking,
    });
    editorRef.current?.getModel()?.updateOptions({ tabSize, insertSpaces });
  }, [fontSize, fontFamily, tabSize, insertSpaces, wordWrap, minimap, lineNumbers, renderWhitespace, cursorBlinking]);

  useEffect(() => {
    editorRef.current?.updateOptions({ readOnly: stale });
  }, [stale]);

  // An active pane's editor takes the keyboard when it shows, and again when it takes another file.
  useEffect(() => {
    if (active) editorRef.current?.focus();
    else dropOffPageFocus();
  }, [active, path]);

  return <div ref={host} className="zv-monaco zv-stepped-blink" data-editor-path={path} />;
}

// Reads a document for an editor; shared so a second pane on the same file waits for the same load.
export { loadDocument };
