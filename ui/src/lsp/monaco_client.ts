// The code editor's side of the language servers: tells the manager which documents are open and how
// they change, shows diagnostics as markers, and registers the editor features a server announced.
import "../views/editor/monaco_env";
import * as monaco from "monaco-editor";
import { openFile } from "../views/editor/open_file";
import { useDocuments } from "../views/editor/documents";
import { LspRequestError } from "./connection";
import {
  completionItems,
  fileUri,
  hoverTexts,
  locationsOf,
  pathInside,
  toCompletion,
  toEditorRange,
  toLspPosition,
  toLspRange,
  toMarker,
  uriToPath,
  type CompletionData,
  type EditorRange,
  type LspCompletionItem,
  type LspTextEdit,
} from "./convert";
import {
  documentChanged,
  documentClosed,
  documentOpened,
  documentSaved,
  setEditorHooks,
  startLspManager,
  type EditorDocument,
  type ServerHandle,
} from "./manager";
import { useLsp } from "./store";
import { openLink } from "../ui/links";
import { timed } from "../perf/timings";
import { toMonacoCompletion as monacoCompletion } from "./monaco_completion";
import { lspTrace } from "./trace";
import { languageOfPath } from "./language_guess";

const isFileModel = (model: monaco.editor.ITextModel) => model.uri.scheme === "file";

function documentOf(model: monaco.editor.ITextModel): EditorDocument {
  return { path: model.uri.path, languageId: model.getLanguageId(), version: model.getVersionId(), text: model.getValue() };
}

function watchModel(model: monaco.editor.ITextModel): void {
  if (!isFileModel(model)) return;
  const path = model.uri.path;
  lspTrace(`model ${model.getLanguageId()}`);
  documentOpened(documentOf(model));
  model.onDidChangeContent((e) =>
    timed("lsp.didChange", () => documentChanged(path, model.getVersionId(), e.changes, () => model.getValue())),
  );
  model.onDidChangeLanguage(() => {
    documentClosed(path);
    documentOpened(documentOf(model));
  });
  model.onWillDispose(() => documentClosed(path));
  applyMarkers(model);
}

// A document whose unsaved mark goes away was saved (or reverted, which a server may hear of as well).
let dirtyBefore = new Set<string>();
useDocuments.subscribe((state) => {
  const dirtyNow = new Set(Object.entries(state.docs).filter(([, d]) => d.dirty).map(([p]) => p));
  for (const path of dirtyBefore) {
    if (dirtyNow.has(path)) continue;
    const model = monaco.editor.getModel(monaco.Uri.file(path));
    if (model) documentSaved(path, model.getValue());
  }
  dirtyBefore = dirtyNow;
});

const markerOwners = new Set<string>();

function applyMarkers(model: monaco.editor.ITextModel): void {
  const diagnostics = useLsp.getState().diagnostics;
  const owners = new Set([...markerOwners, ...Object.keys(diagnostics).map((id) => `lsp:${id}`)]);
  for (const owner of owners) {
    const file = diagnostics[owner.slice(4)]?.[model.uri.path];
    const markers = (file?.diagnostics ?? []).map((d) => {
      const m = toMarker(d, file!.serverName);
      return { ...m, severity: monaco.MarkerSeverity[m.severity], tags: m.tags as monaco.MarkerTag[] };
    });
    monaco.editor.setModelMarkers(model, owner, markers);
    if (markers.length) lspTrace("markers set");
    markerOwners.add(owner);
  }
}

// Diagnostics kept for files that are not open show once they open (watchModel applies them).
useLsp.subscribe((state, previous) => {
  if (state.diagnostics === previous.diagnostics) return;
  for (const model of monaco.editor.getModels()) if (isFileModel(model)) applyMarkers(model);
});

function toMonacoCompletion(data: CompletionData, fallback: monaco.IRange, item: LspCompletionItem): monaco.languages.CompletionItem {
  // The server's item is kept for resolving it later.
  return { ...monacoCompletion(data, fallback), ...({ lspItem: item } as object) } as monaco.languages.CompletionItem;
}

function cancelSignal(token: monaco.CancellationToken): AbortSignal {
  const controller = new AbortController();
  if (token.isCancellationRequested) controller.abort();
  else token.onCancellationRequested(() => controller.abort());
  return controller.signal;
}

function toLocations(result: unknown, root: string): monaco.languages.Location[] {
  return locationsOf(result, root).map((l) => ({ uri: monaco.Uri.parse(l.uri), range: toEditorRange(l.range) }));
}

function textEdits(edits: LspTextEdit[] | null | undefined): monaco.languages.TextEdit[] {
  return (edits ?? []).map((e) => ({ range: toEditorRange(e.range), text: e.newText }));
}

function featuresFor(server: ServerHandle): () => void {
  const caps = server.capabilities ?? {};
  const { connection, root } = server;
  const selector = server.languages;
  const owns = (model: monaco.editor.ITextModel) => isFileModel(model) && pathInside(model.uri.path, root);
  const at = (model: monaco.editor.ITextModel, position: monaco.Position) => ({
    textDocument: { uri: fileUriOf(model) },
    position: toLspPosition(position),
  });
  const quiet = async <T>(work: Promise<T>): Promise<T | null> => {
    try {
      return await work;
    } catch {
      return null;
    }
  };
  const disposers: monaco.IDisposable[] = [];
  const L = monaco.languages;
  if (caps.completionProvider) {
    disposers.push(
      L.registerCompletionItemProvider(selector, {
        triggerCharacters: caps.completionProvider.triggerCharacters,
        provideCompletionItems: async (model, position, context, token) => {
          if (!owns(model)) return null;
          lspTrace("completion asked");
          const result = await quiet(
            connection.request(
              "textDocument/completion",
              { ...at(model, position), context: { triggerKind: context.triggerKind + 1, triggerCharacter: context.triggerCharacter } },
              { signal: cancelSignal(token) },
            ),
          );
          if (!result) return null;
          const word = model.getWordUntilPosition(position);
          const fallback = new monaco.Range(position.lineNumber, word.startColumn, position.lineNumber, word.endColumn);
          const { items, incomplete } = completionItems(result);
          const suggestions = items.map((i) => toMonacoCompletion(toCompletion(i), fallback, i));
          lspTrace("completion converted");
          return { suggestions, incomplete };
        },
        resolveCompletionItem: caps.completionProvider.resolveProvider
          ? async (item, token) => {
              const original = (item as unknown as { lspItem?: LspCompletionItem }).lspItem;
              if (!original) return item;
              const resolved = await quiet(connection.request<LspCompletionItem>("completionItem/resolve", original, { signal: cancelSignal(token) }));
              if (!resolved) return item;
              const data = toCompletion(resolved);
              return { ...item, detail: data.detail ?? item.detail, documentation: data.documentation ?? item.documentation, additionalTextEdits: data.additionalTextEdits ?? item.additionalTextEdits };
            }
          : undefined,
      }),
    );
  }
  if (caps.hoverProvider) {
    disposers.push(
      L.registerHoverProvider(selector, {
        provideHover: async (model, position, token) => {
          if (!owns(model)) return null;
          const result: any = await quiet(connection.request("textDocument/hover", at(model, position), { signal: cancelSignal(token) }));
          if (!result) return null;
          const contents = hoverTexts(result.contents).map((value) => ({ value }));
          return contents.length ? { contents, range: result.range ? toEditorRange(result.range) : undefined } : null;
        },
      }),
    );
  }
  if (caps.signatureHelpProvider) {
    disposers.push(
      L.registerSignatureHelpProvider(selector, {
        signatureHelpTriggerCharacters: caps.signatureHelpProvider.triggerCharacters,
        signatureHelpRetriggerCharacters: caps.signatureHelpProvider.retriggerCharacters,
        provideSignatureHelp: async (model, position, token) => {
          if (!owns(model)) return null;
          const result: any = await quiet(connection.request("textDocument/signatureHelp", at(model, position), { signal: cancelSignal(token) }));
          if (!result || !Array.isArray(result.signatures)) return null;
          const documentation = (d: any) => (d === undefined ? undefined : typeof d === "string" ? d : { value: d.value });
          return {
            value: {
              signatures: result.signatures.map((s: any) => ({
                label: s.label,
                documentation: documentation(s.documentation),
                parameters: (s.parameters ?? []).map((p: any) => ({ label: p.label, documentation: documentation(p.documentation) })),
                activeParameter: s.activeParameter,
              })),
              activeSignature: result.activeSignature ?? 0,
              activeParameter: result.activeParameter ?? 0,
            },
            dispose: () => {},
          };
        },
      }),
    );
  }
  const locationFeature = (capability: string, method: string, register: (provider: any) => monaco.IDisposable, key: string) => {
    if (!caps[capability]) return;
    disposers.push(
      register({
        [key]: async (model: monaco.editor.ITextModel, position: monaco.Position, ...rest: any[]) => {
          if (!owns(model)) return null;
          const token = rest[rest.length - 1] as monaco.CancellationToken;
          const params: any = at(model, position);
          if (method === "textDocument/references") params.context = { includeDeclaration: true };
          const result = await quiet(connection.request(method, params, { signal: cancelSignal(token) }));
          return result ? toLocations(result, root) : null;
        },
      }),
    );
  };
  locationFeature("definitionProvider", "textDocument/definition", (p) => L.registerDefinitionProvider(selector, p), "provideDefinition");
  locationFeature("typeDefinitionProvider", "textDocument/typeDefinition", (p) => L.registerTypeDefinitionProvider(selector, p), "provideTypeDefinition");
  locationFeature("implementationProvider", "textDocument/implementation", (p) => L.registerImplementationProvider(selector, p), "provideImplementation");
  locationFeature("referencesProvider", "textDocument/references", (p) => L.registerReferenceProvider(selector, p), "provideReferences");
  if (caps.documentHighlightProvider) {
    disposers.push(
      L.registerDocumentHighlightProvider(selector, {
        provideDocumentHighlights: async (model, position, token) => {
          if (!owns(model)) return null;
          const result: any = await quiet(connection.request("textDocument/documentHighlight", at(model, position), { signal: cancelSignal(token) }));
          return Array.isArray(result) ? result.map((h: any) => ({ range: toEditorRange(h.range), kind: (h.kind ?? 1) - 1 })) : null;
        },
      }),
    );
  }
  if (caps.documentSymbolProvider) {
    disposers.push(
      L.registerDocumentSymbolProvider(selector, {
        provideDocumentSymbols: async (model, token) => {
          if (!owns(model)) return null;
          const result: any = await quiet(connection.request("textDocument/documentSymbol", { textDocument: { uri: fileUriOf(model) } }, { signal: cancelSignal(token) }));
          if (!Array.isArray(result)) return null;
          const symbol = (s: any): monaco.languages.DocumentSymbol => ({
            name: s.name,
            detail: s.detail ?? "",
            kind: Math.max(0, (s.kind ?? 1) - 1),
            tags: [],
            range: toEditorRange(s.range ?? s.location?.range),
            selectionRange: toEditorRange(s.selectionRange ?? s.range ?? s.location?.range),
            children: (s.children ?? []).map(symbol),
          });
          return result.filter((s) => s.range || s.location).map(symbol);
        },
      }),
    );
  }
  if (caps.renameProvider) {
    const prepare = typeof caps.renameProvider === "object" && caps.renameProvider.prepareProvider;
    disposers.push(
      L.registerRenameProvider(selector, {
        provideRenameEdits: async (model, position, newName, token) => {
          if (!owns(model)) return null;
          const result = await connection
            .request("textDocument/rename", { ...at(model, position), newName }, { signal: cancelSignal(token) })
            .catch((error) => ({ rejectReason: error instanceof Error ? error.message : String(error) }));
          if (result && typeof result === "object" && "rejectReason" in (result as object)) return result as monaco.languages.WorkspaceEdit & monaco.languages.Rejection;
          return toWorkspaceEdit(result, root);
        },
        resolveRenameLocation: prepare
          ? async (model, position, token) => {
              const result: any = await quiet(connection.request("textDocument/prepareRename", at(model, position), { signal: cancelSignal(token) }));
              if (!result) return { range: new monaco.Range(1, 1, 1, 1), text: "", rejectReason: "This element cannot be renamed." };
              const range = result.range ?? result;
              return { range: toEditorRange(range), text: result.placeholder ?? model.getValueInRange(toEditorRange(range)) };
            }
          : undefined,
      }),
    );
  }
  const formatOptions = (options: monaco.languages.FormattingOptions) => ({ tabSize: options.tabSize, insertSpaces: options.insertSpaces });
  if (caps.documentFormattingProvider) {
    disposers.push(
      L.registerDocumentFormattingEditProvider(selector, {
        provideDocumentFormattingEdits: async (model, options, token) => {
          if (!owns(model)) return null;
          return textEdits(await quiet(connection.request<LspTextEdit[]>("textDocument/formatting", { textDocument: { uri: fileUriOf(model) }, options: formatOptions(options) }, { signal: cancelSignal(token) })));
        },
      }),
    );
  }
  if (caps.documentRangeFormattingProvider) {
    disposers.push(
      L.registerDocumentRangeFormattingEditProvider(selector, {
        provideDocumentRangeFormattingEdits: async (model, range, options, token) => {
          if (!owns(model)) return null;
          return textEdits(await quiet(connection.request<LspTextEdit[]>("textDocument/rangeFormatting", { textDocument: { uri: fileUriOf(model) }, range: toLspRange(range), options: formatOptions(options) }, { signal: cancelSignal(token) })));
        },
      }),
    );
  }
  if (caps.codeActionProvider) {
    const commandId = `zolt.lsp.${server.id}.executeCommand`;
    disposers.push(
      monaco.editor.registerCommand(commandId, (_accessor, command: { command: string; arguments?: unknown[] }) => {
        connection
          .request("workspace/executeCommand", { command: command.command, arguments: command.arguments }, { timeoutMs: 60_000 })
          .catch((error) => void import("../ui/notify").then(({ notify }) => notify("error", `${server.name}: ${error instanceof Error ? error.message : String(error)}`)));
      }),
    );
    disposers.push(
      L.registerCodeActionProvider(selector, {
        provideCodeActions: async (model, range, context, token) => {
          if (!owns(model)) return null;
          // The server gets back its own diagnostics under the cursor, as it sent them.
          const own = useLsp.getState().diagnostics[server.id]?.[model.uri.path]?.diagnostics ?? [];
          const diagnostics = own.filter((d) =>
            context.markers.some((m) => m.message === d.message && m.startLineNumber === d.range.start.line + 1),
          );
          const result: any = await quiet(connection.request("textDocument/codeAction", { textDocument: { uri: fileUriOf(model) }, range: toLspRange(range), context: { diagnostics } }, { signal: cancelSignal(token) }));
          if (!Array.isArray(result)) return null;
          const actions = result.map((a: any): monaco.languages.CodeAction => {
            if (typeof a.command === "string") return { title: a.title, command: { id: commandId, title: a.title, arguments: [a] } };
            return {
              title: a.title,
              kind: a.kind,
              isPreferred: a.isPreferred,
              edit: a.edit ? (toWorkspaceEdit(a.edit, root) ?? undefined) : undefined,
              command: a.command ? { id: commandId, title: a.command.title, arguments: [a.command] } : undefined,
            };
          });
          return { actions, dispose: () => {} };
        },
      }),
    );
  }
  return () => {
    for (const d of disposers) d.dispose();
  };
}

// The same URI the server was given when the document opened.
function fileUriOf(model: monaco.editor.ITextModel): string {
  return fileUri(model.uri.path);
}

function toWorkspaceEdit(result: any, root: string): monaco.languages.WorkspaceEdit | null {
  if (!result) return null;
  const edits: monaco.languages.IWorkspaceTextEdit[] = [];
  const push = (uri: string, list: LspTextEdit[]) => {
    const path = uriToPath(uri);
    if (!path || !pathInside(path, root)) return;
    for (const e of list) edits.push({ resource: monaco.Uri.file(path), textEdit: { range: toEditorRange(e.range), text: e.newText }, versionId: undefined });
  };
  for (const [uri, list] of Object.entries(result.changes ?? {})) push(uri, list as LspTextEdit[]);
  let skipped = 0;
  for (const change of result.documentChanges ?? []) {
    if (change?.kind) skipped++;
    else push(change?.textDocument?.uri, change?.edits ?? []);
  }
  if (skipped > 0) void import("../ui/notify").then(({ notify }) => notify("warning", `${skipped} file create/rename/delete operation(s) were skipped.`));
  return { edits };
}

async function applyEdits(files: Map<string, { range: EditorRange; text: string }[]>): Promise<boolean> {
  let ok = true;
  for (const [path, edits] of files) {
    const model = monaco.editor.getModel(monaco.Uri.file(path));
    // Only documents open in the editor are changed here; a file that is not open is reported as
    // not applied rather than written behind the user's back.
    if (!model) {
      ok = false;
      continue;
    }
    model.pushEditOperations([], edits.map((e) => ({ range: e.range, text: e.text })), () => null);
  }
  return ok;
}

let builtinModes: unknown = null;
function setBuiltinTypescript(enabled: boolean): void {
  const any = monaco as unknown as { typescript?: any; languages: { typescript?: any } };
  const ts = any.typescript ?? any.languages.typescript;
  for (const defaults of [ts?.typescriptDefaults, ts?.javascriptDefaults]) {
    if (!defaults?.setModeConfiguration) continue;
    builtinModes ??= defaults.modeConfiguration;
    if (enabled) defaults.setModeConfiguration(builtinModes);
    else
      defaults.setModeConfiguration(
        Object.fromEntries(Object.keys((builtinModes as object) ?? {}).map((k) => [k, false])),
      );
  }
}

// Go to definition in another file opens it in an editor pane.
monaco.editor.registerEditorOpener({
  openCodeEditor(_source, resource, selectionOrPosition) {
    if (resource.scheme !== "file") return false;
    const position =
      selectionOrPosition && "startLineNumber" in selectionOrPosition
        ? { line: selectionOrPosition.startLineNumber, column: selectionOrPosition.startColumn }
        : selectionOrPosition
          ? { line: selectionOrPosition.lineNumber, column: selectionOrPosition.column }
          : undefined;
    openFile(resource.path, position ? { reveal: position } : {});
    return true;
  },
});

// Links in code follow the window's one rule for links (web pages in the browser, nothing else).
monaco.editor.registerLinkOpener({
  open(resource) {
    if (resource.scheme === "file") return false;
    void openLink(resource.toString(true));
    return true;
  },
});

monaco.editor.onDidCreateModel(watchModel);
for (const model of monaco.editor.getModels()) watchModel(model);
setEditorHooks({
  documents: () => monaco.editor.getModels().filter(isFileModel).map(documentOf),
  featuresFor,
  applyEdits,
  setBuiltinTypescript,
  languageOf: (path) => languageOfPath(path, monaco.languages.getLanguages()),
});
startLspManager();

export { LspRequestError };
