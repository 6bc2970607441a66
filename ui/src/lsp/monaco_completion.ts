// A completion from its converted form into the code editor's item; both the language servers' and the
// editor extensions' completions are shown through it.
import "../views/editor/monaco_env";
import * as monaco from "monaco-editor";
import type { CompletionData } from "./convert";

export function toMonacoCompletion(data: CompletionData, fallback: monaco.IRange): monaco.languages.CompletionItem {
  const kinds = monaco.languages.CompletionItemKind as unknown as Record<string, number>;
  return {
    label: data.label,
    kind: kinds[data.kind] ?? monaco.languages.CompletionItemKind.Text,
    detail: data.detail,
    documentation: data.documentation,
    insertText: data.insertText,
    insertTextRules: data.snippet ? monaco.languages.CompletionItemInsertTextRule.InsertAsSnippet : undefined,
    range: (data.range as monaco.languages.CompletionItem["range"]) ?? fallback,
    sortText: data.sortText,
    filterText: data.filterText,
    tags: data.deprecated ? [monaco.languages.CompletionItemTag.Deprecated] : undefined,
    preselect: data.preselect,
    commitCharacters: data.commitCharacters,
    additionalTextEdits: data.additionalTextEdits,
  };
}
