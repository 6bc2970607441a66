// Extensions' language providers in the code editor: each "languages.register" of the host becomes
// the matching editor provider, which asks the host ("provide.*", "resolve.*") for documents its
// selector matches, converts the answers and lets cached objects go ("cache.release",
// "release.semanticTokens") once the editor is done with them. Also activates extensions for the
// languages of the documents the editor opens ("onLanguage:…").
import "../views/editor/monaco_env";
import * as monaco from "monaco-editor";
import { fileUri, toLspPosition, toLspRange } from "../lsp/convert";
import { toMonacoCompletion } from "../lsp/monaco_completion";
import { isCanceled, type ExtHostConnection } from "./connection";
import { describe } from "./host";
import { askHost, cancelSignal, releaseCache } from "./language_calls";
import {
  codeActionOf,
  codeActionsAnswer,
  codeLensOf,
  completionAnswer,
  editorRangeOf,
  foldingAnswer,
  highlightsAnswer,
  hoverAnswer,
  inlayHintOf,
  inlineTriggerKind,
  linkOf,
  locationsAnswer,
  markerToDiagnostic,
  RUN_COMMAND_REF,
  selectionRangesAnswer,
  semanticTokensAnswer,
  signatureHelpAnswer,
  symbolsAnswer,
  textEditsAnswer,
  workspaceEditAnswer,
  type EditorCodeAction,
  type EditorLocation,
} from "./language_convert";
import { editorLanguages, selectorScore, type DocumentFilter } from "./language_selector";
import { useExtHost } from "./store";

interface Registration {
  connection: ExtHostConnection;
  changed: monaco.Emitter<void>;
  dispose(): void;
}

const registrations = new Map<number, Registration>();

// The URI the host knows a document by: the same file address the documents were announced with.
export function documentUri(model: monaco.editor.ITextModel): string {
  return model.uri.scheme === "file" ? fileUri(model.uri.path) : model.uri.toString();
}

const ask = askHost;
const release = releaseCache;

const toMonacoLocation = (location: EditorLocation): monaco.languages.LocationLink => ({
  uri: monaco.Uri.parse(location.uri),
  range: location.range,
  targetSelectionRange: location.targetSelectionRange,
  originSelectionRange: location.originSelectionRange,
});

// File creations, renames and deletions are not carried out by the editor's own paths; when the
// user applies such an edit (`warnAs` the extension), a warning says how many were skipped.
function toMonacoEdit(answer: ReturnType<typeof workspaceEditAnswer>, warnAs?: string): monaco.languages.WorkspaceEdit | undefined {
  if (!answer) return undefined;
  if (answer.skipped > 0 && warnAs !== undefined) {
    const text = `${warnAs}: ${answer.skipped} file create/rename/delete operation(s) were skipped.`;
    void import("../ui/notify").then(({ notify }) => notify("warning", text));
  }
  return {
    edits: answer.edits.map(({ uri, edit }) => ({ resource: monaco.Uri.parse(uri), textEdit: edit, versionId: undefined })),
  };
}


const FOLDING_KINDS: Record<string, monaco.languages.FoldingRangeKind> = {
  comment: monaco.languages.FoldingRangeKind.Comment,
  imports: monaco.languages.FoldingRangeKind.Imports,
  region: monaco.languages.FoldingRangeKind.Region,
};

// The editor's provider for one registration of the host; answers its disposer.
function editorProvider(
  connection: ExtHostConnection,
  handle: number,
  kind: string,
  selector: DocumentFilter[],
  metadata: Record<string, any>,
  changed: monaco.Emitter<void>,
): monaco.IDisposable | null {
  const L = monaco.languages;
  const extension = typeof metadata.extensionId === "string" ? metadata.extensionId : "An extension";
  const languages = editorLanguages(selector);
  const target: monaco.languages.LanguageSelector = languages === "*" ? "*" : languages;
  const owns = (model: monaco.editor.ITextModel) =>
    !connection.closed && selectorScore(selector, { scheme: model.uri.scheme, path: model.uri.path, languageId: model.getLanguageId() }) > 0;
  const at = (model: monaco.editor.ITextModel, position: monaco.IPosition) => [handle, documentUri(model), toLspPosition(position)];
  const characters = (value: unknown) => (Array.isArray(value) ? value.filter((c): c is string => typeof c === "string") : []);
  const locations = (method: string) => async (model: monaco.editor.ITextModel, position: monaco.Position, token: monaco.CancellationToken) => {
    if (!owns(model)) return null;
    return locationsAnswer(await ask(connection, method, at(model, position), token)).map(toMonacoLocation);
  };

  switch (kind) {
    case "completion":
      return L.registerCompletionItemProvider(target, {
        triggerCharacters: characters(metadata.triggerCharacters),
        provideCompletionItems: async (model, position, context, token) => {
          if (!owns(model)) return null;
          const host = { triggerKind: context.triggerKind, triggerCharacter: context.triggerCharacter };
          const answer = completionAnswer(await ask(connection, "provide.completion", [...at(model, position), host], token));
          if (!answer) return null;
          const word = model.getWordUntilPosition(position);
          const fallback = new monaco.Range(position.lineNumber, word.startColumn, position.lineNumber, word.endColumn);
          const suggestions = answer.items.map((item) => ({
            ...toMonacoCompletion(item.data, fallback),
            command: item.command,
            // Kept for resolving the item later.
            ...({ hostItem: { cacheId: answer.cacheId, id: item.id } } as object),
          })) as monaco.languages.CompletionItem[];
          return { suggestions, incomplete: answer.incomplete, dispose: () => release(connection, answer.cacheId) };
        },
        resolveCompletionItem: metadata.resolve
          ? async (item, token) => {
              const ref = (item as unknown as { hostItem?: { cacheId: number | null; id: number } }).hostItem;
              if (!ref || ref.cacheId === null) return item;
              const answer = completionAnswer({ items: [await ask(connection, "resolve.completion", [handle, ref.cacheId, ref.id], token)].filter(Boolean) });
              const resolved = answer?.items[0];
              if (!resolved) return item;
              return {
                ...item,
                detail: resolved.data.detail ?? item.detail,
                documentation: resolved.data.documentation ?? item.documentation,
                additionalTextEdits: resolved.data.additionalTextEdits ?? item.additionalTextEdits,
                command: resolved.command ?? item.command,
              };
            }
          : undefined,
      });
    case "hover":
      return L.registerHoverProvider(target, {
        provideHover: async (model, position, token) => {
          if (!owns(model)) return null;
          return hoverAnswer(await ask(connection, "provide.hover", at(model, position), token));
        },
      });
    case "definition":
      return L.registerDefinitionProvider(target, { provideDefinition: locations("provide.locations") });
    case "declaration":
      return L.registerDeclarationProvider(target, { provideDeclaration: locations("provide.locations") });
    case "typeDefinition":
      return L.registerTypeDefinitionProvider(target, { provideTypeDefinition: locations("provide.locations") });
    case "implementation":
      return L.registerImplementationProvider(target, { provideImplementation: locations("provide.locations") });
    case "references":
      return L.registerReferenceProvider(target, {
        provideReferences: async (model, position, context, token) => {
          if (!owns(model)) return null;
          const args = [...at(model, position), { includeDeclaration: context.includeDeclaration }];
          return locationsAnswer(await ask(connection, "provide.references", args, token)).map((l) => ({ uri: monaco.Uri.parse(l.uri), range: l.range }));
        },
      });
    case "documentHighlight":
      return L.registerDocumentHighlightProvider(target, {
        provideDocumentHighlights: async (model, position, token) => {
          if (!owns(model)) return null;
          return highlightsAnswer(await ask(connection, "provide.documentHighlights", at(model, position), token));
        },
      });
    case "documentSymbol":
      return L.registerDocumentSymbolProvider(target, {
        displayName: typeof metadata.label === "string" ? metadata.label : undefined,
        provideDocumentSymbols: async (model, token) => {
          if (!owns(model)) return null;
          return symbolsAnswer(await ask(connection, "provide.documentSymbols", [handle, documentUri(model)], token)) as monaco.languages.DocumentSymbol[] | null;
        },
      });
    case "codeActions": {
      const toAction = (action: EditorCodeAction) =>
        ({
          title: action.title,
          kind: action.kind,
          isPreferred: action.isPreferred,
          disabled: action.disabled,
          edit: toMonacoEdit(action.edit ?? null),
          command: action.command,
          ...({ hostAction: action.id } as object),
        }) as monaco.languages.CodeAction;
      const cacheOf = new WeakMap<object, number | null>();
      return L.registerCodeActionProvider(
        target,
        {
          provideCodeActions: async (model, range, context, token) => {
            if (!owns(model)) return null;
            const hostContext = { diagnostics: context.markers.map(markerToDiagnostic), only: context.only, triggerKind: context.trigger };
            const answer = codeActionsAnswer(await ask(connection, "provide.codeActions", [handle, documentUri(model), toLspRange(range), hostContext], token));
            if (!answer) return null;
            const actions = answer.actions.map(toAction);
            for (const action of actions) cacheOf.set(action, answer.cacheId);
            return { actions, dispose: () => release(connection, answer.cacheId) };
          },
          resolveCodeAction: metadata.resolve
            ? async (action, token) => {
                const cacheId = cacheOf.get(action);
                const id = (action as unknown as { hostAction?: number }).hostAction;
                if (cacheId === undefined || cacheId === null || id === undefined) return action;
                const resolved = codeActionOf(await ask(connection, "resolve.codeAction", [handle, cacheId, id], token));
                return resolved ? { ...action, edit: toMonacoEdit(resolved.edit ?? null, extension) ?? action.edit, command: resolved.command ?? action.command } : action;
              }
            : undefined,
        },
        { providedCodeActionKinds: characters(metadata.providedCodeActionKinds) },
      );
    }
    case "codeLens": {
      const cacheOf = new WeakMap<object, number | null>();
      return L.registerCodeLensProvider(target, {
        onDidChange: changed.event as unknown as monaco.IEvent<monaco.languages.CodeLensProvider>,
        provideCodeLenses: async (model, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.codeLenses", [handle, documentUri(model)], token);
          if (!result || !Array.isArray(result.lenses)) return null;
          const cacheId: number | null = typeof result.cacheId === "number" ? result.cacheId : null;
          const lenses = result.lenses.map(codeLensOf).filter(Boolean).map((lens: any) => ({ range: lens.range, command: lens.command, id: String(lens.id) }));
          for (const lens of lenses) cacheOf.set(lens, cacheId);
          return { lenses, dispose: () => release(connection, cacheId) };
        },
        resolveCodeLens: metadata.resolve
          ? async (_model, lens, token) => {
              const cacheId = cacheOf.get(lens);
              if (lens.command || cacheId === undefined || cacheId === null) return lens;
              const resolved = codeLensOf(await ask(connection, "resolve.codeLens", [handle, cacheId, Number(lens.id)], token));
              return resolved?.command ? { ...lens, command: resolved.command } : lens;
            }
          : undefined,
      });
    }
    case "formatting":
      return L.registerDocumentFormattingEditProvider(target, {
        provideDocumentFormattingEdits: async (model, options, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.formatting", [handle, documentUri(model), { tabSize: options.tabSize, insertSpaces: options.insertSpaces }], token);
          return textEditsAnswer(result);
        },
      });
    case "rangeFormatting":
      return L.registerDocumentRangeFormattingEditProvider(target, {
        provideDocumentRangeFormattingEdits: async (model, range, options, token) => {
          if (!owns(model)) return null;
          const args = [handle, documentUri(model), toLspRange(range), { tabSize: options.tabSize, insertSpaces: options.insertSpaces }];
          return textEditsAnswer(await ask(connection, "provide.rangeFormatting", args, token));
        },
      });
    case "onTypeFormatting": {
      const first = typeof metadata.firstTriggerCharacter === "string" ? [metadata.firstTriggerCharacter] : [];
      return L.registerOnTypeFormattingEditProvider(target, {
        autoFormatTriggerCharacters: [...first, ...characters(metadata.moreTriggerCharacters)],
        provideOnTypeFormattingEdits: async (model, position, ch, options, token) => {
          if (!owns(model)) return null;
          const args = [...at(model, position), ch, { tabSize: options.tabSize, insertSpaces: options.insertSpaces }];
          return textEditsAnswer(await ask(connection, "provide.onTypeFormatting", args, token));
        },
      });
    }
    case "rename":
      return L.registerRenameProvider(target, {
        provideRenameEdits: async (model, position, newName, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.renameEdits", [...at(model, position), newName], token);
          return toMonacoEdit(workspaceEditAnswer(result), extension) ?? null;
        },
        resolveRenameLocation: metadata.prepare
          ? async (model, position, token) => {
              if (!owns(model)) return null;
              // A provider that refuses says why; the editor shows its reason instead of renaming.
              try {
                const result = await connection.call<any>("provide.renameLocation", at(model, position), cancelSignal(token));
                if (!result) return null;
                const range = editorRangeOf(result.range);
                if (!range) return null;
                return { range, text: typeof result.placeholder === "string" ? result.placeholder : model.getValueInRange(range) };
              } catch (error) {
                if (isCanceled(error)) return null;
                return { range: new monaco.Range(position.lineNumber, position.column, position.lineNumber, position.column), text: "", rejectReason: describe(error) };
              }
            }
          : undefined,
      });
    case "signatureHelp":
      return L.registerSignatureHelpProvider(target, {
        signatureHelpTriggerCharacters: characters(metadata.triggerCharacters),
        signatureHelpRetriggerCharacters: characters(metadata.retriggerCharacters),
        provideSignatureHelp: async (model, position, token, context) => {
          if (!owns(model)) return null;
          const hostContext = { triggerKind: context.triggerKind, triggerCharacter: context.triggerCharacter, isRetrigger: context.isRetrigger };
          const value = signatureHelpAnswer(await ask(connection, "provide.signatureHelp", [...at(model, position), hostContext], token));
          return value ? { value: value as monaco.languages.SignatureHelp, dispose: () => {} } : null;
        },
      });
    case "links": {
      const cacheOf = new WeakMap<object, number | null>();
      return L.registerLinkProvider(target, {
        provideLinks: async (model, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.links", [handle, documentUri(model)], token);
          if (!result || !Array.isArray(result.links)) return null;
          const cacheId: number | null = typeof result.cacheId === "number" ? result.cacheId : null;
          const links = result.links.map(linkOf).filter(Boolean).map((link: any) => ({ range: link.range, url: link.url, tooltip: link.tooltip, hostLink: link.id }));
          for (const link of links) cacheOf.set(link, cacheId);
          return { links, dispose: () => release(connection, cacheId) };
        },
        resolveLink: metadata.resolve
          ? async (link, token) => {
              const cacheId = cacheOf.get(link);
              const id = (link as unknown as { hostLink?: number }).hostLink;
              if (link.url || cacheId === undefined || cacheId === null || id === undefined) return link;
              const resolved = linkOf(await ask(connection, "resolve.link", [handle, cacheId, id], token));
              return resolved?.url ? { ...link, url: resolved.url } : link;
            }
          : undefined,
      });
    }
    case "colors":
      return L.registerColorProvider(target, {
        provideDocumentColors: async (model, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.colors", [handle, documentUri(model)], token);
          if (!Array.isArray(result)) return null;
          return result
            .filter((c: any) => c && editorRangeOf(c.range) && c.color)
            .map((c: any) => ({ range: editorRangeOf(c.range)!, color: c.color }));
        },
        provideColorPresentations: async (model, info, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.colorPresentations", [handle, documentUri(model), info.color, toLspRange(info.range)], token);
          if (!Array.isArray(result)) return null;
          return result.map((p: any) => ({
            label: String(p.label ?? ""),
            textEdit: textEditsAnswer(p.textEdit ? [p.textEdit] : [])?.[0],
            additionalTextEdits: textEditsAnswer(p.additionalTextEdits) ?? undefined,
          }));
        },
      });
    case "foldingRange":
      return L.registerFoldingRangeProvider(target, {
        onDidChange: changed.event as unknown as monaco.IEvent<monaco.languages.FoldingRangeProvider>,
        provideFoldingRanges: async (model, _context, token) => {
          if (!owns(model)) return null;
          const ranges = foldingAnswer(await ask(connection, "provide.foldingRanges", [handle, documentUri(model)], token));
          return ranges?.map((r) => ({ start: r.start, end: r.end, kind: r.kind ? FOLDING_KINDS[r.kind] : undefined })) ?? null;
        },
      });
    case "selectionRange":
      return L.registerSelectionRangeProvider(target, {
        provideSelectionRanges: async (model, positions, token) => {
          if (!owns(model)) return null;
          return selectionRangesAnswer(await ask(connection, "provide.selectionRanges", [handle, documentUri(model), positions.map(toLspPosition)], token));
        },
      });
    case "linkedEditing":
      return L.registerLinkedEditingRangeProvider(target, {
        provideLinkedEditingRanges: async (model, position, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.linkedEditing", at(model, position), token);
          if (!result || !Array.isArray(result.ranges)) return null;
          let wordPattern: RegExp | undefined;
          try {
            if (result.wordPattern) wordPattern = new RegExp(result.wordPattern.source, String(result.wordPattern.flags ?? "").replace(/[^imsu]/g, ""));
          } catch {
            wordPattern = undefined;
          }
          return { ranges: result.ranges.map(editorRangeOf).filter(Boolean), wordPattern };
        },
      });
    case "inlayHints": {
      const cacheOf = new WeakMap<object, number | null>();
      return L.registerInlayHintsProvider(target, {
        onDidChangeInlayHints: changed.event,
        provideInlayHints: async (model, range, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.inlayHints", [handle, documentUri(model), toLspRange(range)], token);
          if (!result || !Array.isArray(result.hints)) return null;
          const cacheId: number | null = typeof result.cacheId === "number" ? result.cacheId : null;
          const hints = result.hints.map(inlayHintOf).filter(Boolean) as monaco.languages.InlayHint[];
          for (const hint of hints) cacheOf.set(hint, cacheId);
          return { hints, dispose: () => release(connection, cacheId) };
        },
        resolveInlayHint: metadata.resolve
          ? async (hint, token) => {
              const cacheId = cacheOf.get(hint);
              const id = (hint as unknown as { id?: number }).id;
              if (cacheId === undefined || cacheId === null || id === undefined) return hint;
              const resolved = inlayHintOf(await ask(connection, "resolve.inlayHint", [handle, cacheId, id], token));
              return resolved ? ({ ...hint, tooltip: resolved.tooltip ?? hint.tooltip, label: resolved.label } as monaco.languages.InlayHint) : hint;
            }
          : undefined,
      });
    }
    case "inlineCompletions":
      return L.registerInlineCompletionsProvider(target, {
        provideInlineCompletions: async (model, position, context, token) => {
          if (!owns(model)) return null;
          const result = await ask(connection, "provide.inlineCompletions", [...at(model, position), { triggerKind: inlineTriggerKind(context.triggerKind) }], token);
          if (!result || !Array.isArray(result.items)) return null;
          const items = result.items.map((item: any) => ({
            insertText: item.snippet ? { snippet: String(item.insertText) } : String(item.insertText ?? ""),
            range: editorRangeOf(item.range),
            filterText: typeof item.filterText === "string" ? item.filterText : undefined,
            command: item.command ? { id: RUN_COMMAND_REF, title: item.command.title ?? "", arguments: [item.command.ref] } : undefined,
          }));
          return { items, cacheId: typeof result.cacheId === "number" ? result.cacheId : null } as monaco.languages.InlineCompletions;
        },
        disposeInlineCompletions: (completions) => release(connection, (completions as unknown as { cacheId?: number | null }).cacheId ?? null),
      });
    case "semanticTokens": {
      const legend = metadata.legend ?? { tokenTypes: [], tokenModifiers: [] };
      return L.registerDocumentSemanticTokensProvider(target, {
        onDidChange: changed.event,
        getLegend: () => legend,
        provideDocumentSemanticTokens: async (model, _lastResultId, token) => {
          if (!owns(model)) return null;
          return semanticTokensAnswer(await ask(connection, "provide.semanticTokens", [handle, documentUri(model)], token));
        },
        releaseDocumentSemanticTokens: (resultId) => {
          if (resultId && !connection.closed) connection.notify("release.semanticTokens", [handle, resultId]);
        },
      });
    }
    case "rangeSemanticTokens": {
      const legend = metadata.legend ?? { tokenTypes: [], tokenModifiers: [] };
      return L.registerDocumentRangeSemanticTokensProvider(target, {
        getLegend: () => legend,
        provideDocumentRangeSemanticTokens: async (model, range, token) => {
          if (!owns(model)) return null;
          return semanticTokensAnswer(await ask(connection, "provide.rangeSemanticTokens", [handle, documentUri(model), toLspRange(range)], token));
        },
      });
    }
    default:
      return null;
  }
}

export function registerLanguageProvider(connection: ExtHostConnection, handle: number, kind: string, selector: unknown, metadata: unknown): void {
  unregisterLanguageProvider(handle);
  const filters = (Array.isArray(selector) ? selector : [selector]).filter((f): f is DocumentFilter => !!f && typeof f === "object");
  const changed = new monaco.Emitter<void>();
  const disposable = editorProvider(connection, handle, kind, filters, (metadata ?? {}) as Record<string, any>, changed);
  if (!disposable) {
    changed.dispose();
    console.warn(`[exthost] language provider kind ${kind} is not supported`);
    return;
  }
  registrations.set(handle, {
    connection,
    changed,
    dispose: () => {
      disposable.dispose();
      changed.dispose();
    },
  });
}

export function unregisterLanguageProvider(handle: number): void {
  registrations.get(handle)?.dispose();
  registrations.delete(handle);
}

export function languageProviderChanged(handle: number): void {
  registrations.get(handle)?.changed.fire();
}

// Providers of a host that is gone (stopped, crashed, replaced) leave the editor.
export function resetLanguageProviders(keep?: ExtHostConnection): void {
  for (const [handle, registration] of registrations) {
    if (registration.connection === keep) continue;
    registration.dispose();
    registrations.delete(handle);
  }
}

// Runs the commands of code lenses, code actions and completion items, which the host holds.
let commandRunner: ExtHostConnection | null = null;
monaco.editor.registerCommand(RUN_COMMAND_REF, (_accessor, ref: unknown) => {
  const connection = commandRunner;
  if (!connection || connection.closed || typeof ref !== "string") return;
  connection.call("commands.executeRef", [ref]).catch((error) => console.error(`[exthost] commands.executeRef: ${describe(error)}`));
});

// ---------------------------------------------------------------- activation by language

let activated = new Set<string>();

function activateLanguage(connection: ExtHostConnection, languageId: string): void {
  if (activated.has(languageId) || connection.closed) return;
  activated.add(languageId);
  connection.call("activate", [`onLanguage:${languageId}`]).catch(() => {});
}

let current: ExtHostConnection | null = null;
let watching = false;

// A new connection: providers of the previous host go, and once the host runs, the languages of the
// open documents activate their extensions.
export function attachConnection(connection: ExtHostConnection): void {
  resetLanguageProviders(connection);
  current = connection;
  commandRunner = connection;
  activated = new Set();
  const activateOpen = () => {
    if (current !== connection || useExtHost.getState().state !== "running") return;
    for (const model of monaco.editor.getModels()) activateLanguage(connection, model.getLanguageId());
  };
  activateOpen();
  const unsubscribe = useExtHost.subscribe((state, previous) => {
    if (current !== connection) return unsubscribe();
    if (state.state === "running" && previous.state !== "running") activateOpen();
  });
  if (watching) return;
  watching = true;
  const follow = (model: monaco.editor.ITextModel) => {
    const now = () => current && useExtHost.getState().state === "running" && activateLanguage(current, model.getLanguageId());
    now();
    model.onDidChangeLanguage(now);
  };
  monaco.editor.onDidCreateModel(follow);
}
