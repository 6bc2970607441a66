// The code editor's side of the extension host: tells the host which documents are open and how they
// change ("docs.*"), which editors show them ("editors.*"), and carries out what extensions ask of
// editors (edits, snippets, reveals, selections, options, decorations, languages). Loaded with the
// code editor, so the host's own start never pulls the editor core in.
import "../views/editor/monaco_env";
import * as monaco from "monaco-editor";
import { fileUri } from "../lsp/convert";
import { activeCodeEditor } from "../views/editor/active_editor";
import { docOf, useDocuments } from "../views/editor/documents";
import { currentTheme } from "../views/common/theme";
import { timed } from "../perf/timings";
import type { ExtHostConnection } from "./connection";
import {
  contentChangesToHost,
  decorationStyle,
  fromHostRange,
  fromHostSelection,
  languageConfigurationFromHost,
  toHostRange,
  toHostSelection,
  type DecorationStyle,
  type HostRange,
} from "./docs_convert";
import { setEditorSide, type EditorSide, type OpenText } from "./handlers_docs";
import { extHost } from "./runtime";

type Model = monaco.editor.ITextModel;
type Editor = monaco.editor.ICodeEditor;

const notify = (method: string, args: unknown[]) => extHost.notify(method, args);
const isFileModel = (model: Model | null): model is Model => !!model && model.uri.scheme === "file";
// The host's address of a model an editor may show: files by their path, documents of extensions'
// schemes by the address the host gave them.
function hostUri(model: Model | null): string | null {
  if (!model) return null;
  if (isFileModel(model)) return fileUri(model.uri.path);
  for (const [uri, known] of virtualModels) if (known === model) return uri;
  return null;
}
const uriOfModel = (model: Model) => hostUri(model) ?? fileUri(model.uri.path);
// What `editorShowing` looks for: a file's path, or a virtual document's address.
const showKey = (model: Model | null) => (isFileModel(model) ? model.uri.path : hostUri(model));

function openRecord(model: Model): OpenText {
  return {
    uri: uriOfModel(model),
    languageId: model.getLanguageId(),
    version: model.getVersionId(),
    text: model.getValue(),
    isDirty: !!docOf(model.uri.path)?.dirty,
    eol: model.getEOL() === "\r\n" ? "crlf" : "lf",
  };
}

// ---------------------------------------------------------------- documents

function watchModel(model: Model): void {
  if (!isFileModel(model)) return;
  const uri = uriOfModel(model);
  const path = model.uri.path;
  // The record holds the whole text: only built when a host is there to take it.
  if (extHost.current) notify("docs.open", [openRecord(model)]);
  model.onDidChangeContent((event) => {
    // Typing is the hot path: without a running host there is no one to tell (a host that starts
    // later is told every open document whole).
    if (!extHost.current) return;
    const changes = contentChangesToHost(event.changes);
    const reason = event.isUndoing ? 1 : event.isRedoing ? 2 : null;
    // The unsaved mark is set by the document's own listener, which runs after this one; the
    // message leaves once it has, and messages keep their order.
    queueMicrotask(() => timed("exthost.docsChange", () => notify("docs.change", [uri, event.versionId, changes, !!docOf(path)?.dirty, reason])));
  });
  model.onDidChangeLanguage(() => notify("docs.language", [uri, model.getLanguageId()]));
  model.onDidChangeOptions(() => {
    for (const editor of shownEditors()) if (editor.getModel() === model) notify("editors.options", [editor.getId(), optionsOf(editor)]);
  });
  model.onWillDispose(() => {
    notify("docs.close", [uri]);
    scheduleEditors();
  });
}

// A document whose unsaved mark goes away was saved (or reverted to the file on disk).
let dirtyBefore = new Set<string>();
useDocuments.subscribe((state) => {
  const dirtyNow = new Set(Object.values(state.docs).filter((d) => d.dirty).map((d) => d.path));
  for (const path of dirtyBefore) if (!dirtyNow.has(path) && monaco.editor.getModel(monaco.Uri.file(path))) notify("docs.saved", [fileUri(path)]);
  dirtyBefore = dirtyNow;
});

// ---------------------------------------------------------------- editors

const CURSOR_STYLES = ["", "line", "block", "underline", "line-thin", "block-outline", "underline-thin"] as const;

function optionsOf(editor: Editor): Record<string, unknown> {
  const model = editor.getModel();
  const modelOptions = model?.getOptions();
  const cursor = CURSOR_STYLES.indexOf(editor.getOption(monaco.editor.EditorOption.cursorStyle) as unknown as (typeof CURSOR_STYLES)[number]);
  const numbers = editor.getOption(monaco.editor.EditorOption.lineNumbers).renderType;
  return {
    tabSize: modelOptions?.tabSize ?? 4,
    indentSize: modelOptions?.indentSize ?? 4,
    insertSpaces: modelOptions?.insertSpaces ?? true,
    cursorStyle: cursor > 0 ? cursor : 1,
    // The editor counts off 0, on 1, relative 2, interval 3; extensions off 0, on 1, relative 2.
    lineNumbers: numbers === 2 ? 2 : numbers === 0 ? 0 : 1,
  };
}

const editorsSeen = new Set<Editor>();

function isShown(editor: Editor): boolean {
  const node = editor.getDomNode();
  return hostUri(editor.getModel()) !== null && !!node && node.isConnected && node.getClientRects().length > 0;
}

function shownEditors(): Editor[] {
  return [...editorsSeen].filter(isShown);
}

function editorRecord(editor: Editor) {
  return {
    id: editor.getId(),
    uri: uriOfModel(editor.getModel()!),
    selections: (editor.getSelections() ?? []).map(toHostSelection),
    visibleRanges: editor.getVisibleRanges().map(toHostRange),
    options: optionsOf(editor),
    viewColumn: 1,
  };
}

let lastSent = "";
let editorsTimer: ReturnType<typeof setTimeout> | null = null;

// Sends the set of editors when it (or the active one) changed; `force` sends it in any case.
function sendEditors(connection: ExtHostConnection | null = extHost.current, force = false): void {
  if (editorsTimer) clearTimeout(editorsTimer);
  editorsTimer = null;
  if (!connection) return;
  const shown = shownEditors();
  const active = activeCodeEditor();
  // Without an editor that had the keyboard, the first one shown counts as the active one.
  const activeId = active && shown.includes(active) ? active.getId() : (shown[0]?.getId() ?? null);
  const records = shown.map(editorRecord);
  const key = JSON.stringify([records.map((r) => [r.id, r.uri]), activeId]);
  if (!force && key === lastSent) return;
  lastSent = key;
  connection.notify("editors.update", [records, activeId]);
}

function scheduleEditors(): void {
  if (editorsTimer) return;
  editorsTimer = setTimeout(() => sendEditors(), 30);
}

function selectionKind(source: string): number {
  if (source === "keyboard") return 1;
  if (source === "mouse") return 2;
  return 3;
}

function watchEditor(editor: Editor): void {
  editorsSeen.add(editor);
  let scrollQueued = false;
  const known = () => lastSent.includes(JSON.stringify(editor.getId()));
  const subs = [
    editor.onDidChangeModel(scheduleEditors),
    editor.onDidFocusEditorText(scheduleEditors),
    editor.onDidLayoutChange(scheduleEditors),
    editor.onDidChangeCursorSelection((event) => {
      if (!extHost.current) return;
      if (!known()) return scheduleEditors();
      notify("editors.selection", [editor.getId(), [event.selection, ...event.secondarySelections].map(toHostSelection), selectionKind(event.source)]);
    }),
    editor.onDidScrollChange(() => {
      if (scrollQueued || !known()) return;
      scrollQueued = true;
      requestAnimationFrame(() => {
        scrollQueued = false;
        if (isShown(editor)) notify("editors.visibleRanges", [editor.getId(), editor.getVisibleRanges().map(toHostRange)]);
      });
    }),
  ];
  editor.onDidDispose(() => {
    editorsSeen.delete(editor);
    for (const sub of subs) sub.dispose();
    for (const [slot, collection] of decorationSets) {
      if (!slot.startsWith(`${editor.getId()}\u0000`)) continue;
      collection.clear();
      decorationSets.delete(slot);
    }
    scheduleEditors();
  });
  scheduleEditors();
}

const editorById = (id: string): Editor | null => [...editorsSeen].find((e) => e.getId() === id) ?? null;
const toRange = (range: HostRange) => monaco.Range.lift(fromHostRange(range));

// ---------------------------------------------------------------- decorations

const decorationTypes = new Map<string, { options: Record<string, unknown>; style: DecorationStyle }>();
// Decorations that bring their own look: one style per distinct look, shared.
const instanceStyles = new Map<string, DecorationStyle>();
const decorationSets = new Map<string, monaco.editor.IEditorDecorationsCollection>();
let styleElement: HTMLStyleElement | null = null;

function isDark(): boolean {
  const theme = currentTheme();
  return !String(theme).includes("light");
}

function writeStyles(): void {
  if (!styleElement) {
    styleElement = document.createElement("style");
    styleElement.dataset.zoltExthost = "decorations";
    document.head.appendChild(styleElement);
  }
  styleElement.textContent = [...[...decorationTypes.values()].map((t) => t.style.css), ...[...instanceStyles.values()].map((s) => s.css)].join("\n");
}

function decorationOptions(style: DecorationStyle, hover: string | undefined): monaco.editor.IModelDecorationOptions {
  return {
    className: style.className ?? undefined,
    inlineClassName: style.inlineClassName ?? undefined,
    beforeContentClassName: style.beforeClassName ?? undefined,
    afterContentClassName: style.afterClassName ?? undefined,
    isWholeLine: style.isWholeLine,
    hoverMessage: hover ? { value: hover } : undefined,
    overviewRuler: style.overviewRulerColor ? { color: style.overviewRulerColor, position: monaco.editor.OverviewRulerLane.Center } : undefined,
  };
}

function instanceStyle(key: string, renderOptions: Record<string, unknown>): DecorationStyle {
  const id = JSON.stringify([key, renderOptions]);
  let style = instanceStyles.get(id);
  if (!style) {
    style = decorationStyle(`${key}-i${instanceStyles.size + 1}`, renderOptions, isDark());
    instanceStyles.set(id, style);
    writeStyles();
  }
  return style;
}

// ---------------------------------------------------------------- languages and virtual documents

const languageConfigurations = new Map<string, monaco.IDisposable>();
const virtualModels = new Map<string, Model>();

function languageOfPath(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1).toLowerCase();
  const dot = name.lastIndexOf(".");
  const extension = dot >= 0 ? name.slice(dot) : "";
  const found = monaco.languages
    .getLanguages()
    .find((l) => (l.filenames ?? []).some((f) => f.toLowerCase() === name) || (extension && (l.extensions ?? []).some((e) => e.toLowerCase() === extension)));
  return found?.id ?? "plaintext";
}

const side: EditorSide = {
  openText(path) {
    const model = monaco.editor.getModel(monaco.Uri.file(path));
    return model ? openRecord(model) : null;
  },
  applyToModel(path, edits) {
    const model = monaco.editor.getModel(monaco.Uri.file(path));
    if (!model) return false;
    model.pushStackElement();
    model.pushEditOperations([], edits.map((e) => ({ range: toRange(e.range), text: e.newText })), () => null);
    model.pushStackElement();
    return true;
  },
  languageOfPath,
  editorShowing(path) {
    const shown = shownEditors().filter((e) => showKey(e.getModel()) === path);
    const active = activeCodeEditor();
    const editor = shown.find((e) => e === active) ?? shown[0];
    return editor ? editor.getId() : null;
  },
  editorEdit(id, edit) {
    const editor = editorById(id);
    const model = editor?.getModel();
    if (!editor || !model) return false;
    // Edits made for an older text would land in the wrong places.
    if (edit.version !== null && edit.version !== model.getVersionId()) return false;
    if (edit.undoStopBefore) editor.pushUndoStop();
    const ok = editor.executeEdits("extension", (edit.edits ?? []).map((e) => ({ range: toRange(e.range), text: e.newText })));
    if (edit.eol) model.pushEOL(edit.eol === "crlf" ? monaco.editor.EndOfLineSequence.CRLF : monaco.editor.EndOfLineSequence.LF);
    if (edit.undoStopAfter) editor.pushUndoStop();
    return ok;
  },
  insertSnippet(id, snippet, ranges) {
    const editor = editorById(id);
    if (!editor) return false;
    if (ranges && ranges.length) editor.setSelections(ranges.map((r) => monaco.Selection.fromRange(toRange(r), monaco.SelectionDirection.LTR)));
    const controller = editor.getContribution("snippetController2") as { insert(template: string): void } | null;
    if (!controller) return false;
    controller.insert(snippet);
    return true;
  },
  reveal(id, range, type) {
    const editor = editorById(id);
    if (!editor) return false;
    const target = toRange(range);
    if (type === 1) editor.revealRangeInCenter(target);
    else if (type === 2) editor.revealRangeInCenterIfOutsideViewport(target);
    else if (type === 3) editor.revealRangeAtTop(target);
    else editor.revealRange(target);
    return true;
  },
  setSelections(id, selections) {
    const editor = editorById(id);
    if (!editor || !selections.length) return false;
    editor.setSelections(selections.map((s) => fromHostSelection(s)));
    return true;
  },
  setOptions(id, options) {
    const editor = editorById(id);
    const model = editor?.getModel();
    if (!editor || !model) return false;
    const modelChange: monaco.editor.ITextModelUpdateOptions = {};
    if (typeof options.tabSize === "number" && options.tabSize > 0) modelChange.tabSize = options.tabSize;
    if (typeof options.indentSize === "number" && options.indentSize > 0) modelChange.indentSize = options.indentSize;
    if (typeof options.insertSpaces === "boolean") modelChange.insertSpaces = options.insertSpaces;
    model.updateOptions(modelChange);
    const editorChange: monaco.editor.IEditorOptions = {};
    if (typeof options.cursorStyle === "number" && CURSOR_STYLES[options.cursorStyle]) editorChange.cursorStyle = CURSOR_STYLES[options.cursorStyle] as monaco.editor.IEditorOptions["cursorStyle"];
    if (options.lineNumbers === 0 || options.lineNumbers === 1 || options.lineNumbers === 2) editorChange.lineNumbers = (["off", "on", "relative"] as const)[options.lineNumbers];
    editor.updateOptions(editorChange);
    return true;
  },
  setDecorations(id, key, decorations) {
    const editor = editorById(id);
    const type = decorationTypes.get(key);
    if (!editor || !type) return;
    const slot = `${id}\u0000${key}`;
    let collection = decorationSets.get(slot);
    if (!collection) {
      collection = editor.createDecorationsCollection();
      decorationSets.set(slot, collection);
    }
    const items = (decorations as { range: HostRange; hoverMessage?: string; renderOptions?: Record<string, unknown> }[])
      .filter((d) => d && d.range)
      .map((d) => {
        const own = d.renderOptions && Object.keys(d.renderOptions).length ? instanceStyle(key, d.renderOptions) : null;
        const base = type.style;
        const style: DecorationStyle = own
          ? {
              css: "",
              className: own.className ?? base.className,
              inlineClassName: own.inlineClassName ?? base.inlineClassName,
              beforeClassName: own.beforeClassName ?? base.beforeClassName,
              afterClassName: own.afterClassName ?? base.afterClassName,
              isWholeLine: base.isWholeLine,
              overviewRulerColor: own.overviewRulerColor ?? base.overviewRulerColor,
            }
          : base;
        return { range: toRange(d.range), options: decorationOptions(style, d.hoverMessage) };
      });
    collection.set(items);
  },
  createDecorationType(key, options) {
    decorationTypes.set(key, { options, style: decorationStyle(key, options, isDark()) });
    writeStyles();
  },
  disposeDecorationType(key) {
    decorationTypes.delete(key);
    for (const [slot, collection] of decorationSets) {
      if (!slot.endsWith(`\u0000${key}`)) continue;
      collection.clear();
      decorationSets.delete(slot);
    }
    writeStyles();
  },
  setLanguage(path, languageId) {
    const model = monaco.editor.getModel(monaco.Uri.file(path));
    if (!model) return false;
    monaco.editor.setModelLanguage(model, languageId);
    return true;
  },
  languages: () => monaco.languages.getLanguages().map((l) => l.id),
  setLanguageConfiguration(handle, languageId, config) {
    languageConfigurations.get(handle)?.dispose();
    languageConfigurations.delete(handle);
    if (!config) return;
    languageConfigurations.set(handle, monaco.languages.setLanguageConfiguration(languageId, languageConfigurationFromHost(config) as monaco.languages.LanguageConfiguration));
  },
  openVirtual(uri, text, languageId) {
    const address = monaco.Uri.parse(uri);
    const model = monaco.editor.getModel(address) ?? monaco.editor.createModel(text, languageId, address);
    virtualModels.set(uri, model);
  },
  updateVirtual(uri, text) {
    const model = virtualModels.get(uri);
    if (model && model.getValue() !== text) model.setValue(text);
  },
  sendEditorsNow() {
    sendEditors(extHost.current, true);
  },
  announce(connection) {
    for (const model of monaco.editor.getModels()) if (isFileModel(model)) connection.notify("docs.open", [openRecord(model)]);
    sendEditors(connection, true);
  },
  forget() {
    for (const collection of decorationSets.values()) collection.clear();
    decorationSets.clear();
    decorationTypes.clear();
    instanceStyles.clear();
    writeStyles();
    for (const disposable of languageConfigurations.values()) disposable.dispose();
    languageConfigurations.clear();
    for (const model of virtualModels.values()) if (!model.isDisposed()) model.dispose();
    virtualModels.clear();
    lastSent = "";
  },
};

for (const model of monaco.editor.getModels()) watchModel(model);
monaco.editor.onDidCreateModel(watchModel);
for (const editor of monaco.editor.getEditors()) watchEditor(editor);
monaco.editor.onDidCreateEditor(watchEditor);
setEditorSide(side);
