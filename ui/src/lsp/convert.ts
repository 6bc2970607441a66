// Conversions between the language server protocol and the code editor: positions (both count UTF-16
// units; the editor's lines and columns start at 1), URIs, diagnostics, completions, hovers and
// locations. Plain data only: the editor's own enums are looked up by name where it is used.

export interface LspPosition {
  line: number;
  character: number;
}
export interface LspRange {
  start: LspPosition;
  end: LspPosition;
}
export interface LspLocation {
  uri: string;
  range: LspRange;
}
export interface LspDiagnostic {
  range: LspRange;
  severity?: number;
  code?: number | string;
  source?: string;
  message: string;
  tags?: number[];
}
export interface LspTextEdit {
  range: LspRange;
  newText: string;
}
export interface LspCompletionItem {
  label: string;
  kind?: number;
  detail?: string;
  documentation?: string | { kind: string; value: string };
  deprecated?: boolean;
  tags?: number[];
  sortText?: string;
  filterText?: string;
  insertText?: string;
  insertTextFormat?: number;
  textEdit?: LspTextEdit | { newText: string; insert: LspRange; replace: LspRange };
  additionalTextEdits?: LspTextEdit[];
  labelDetails?: { detail?: string; description?: string };
  preselect?: boolean;
  commitCharacters?: string[];
}

export interface EditorRange {
  startLineNumber: number;
  startColumn: number;
  endLineNumber: number;
  endColumn: number;
}

export type MarkerSeverityName = "Error" | "Warning" | "Info" | "Hint";

export interface MarkerData extends EditorRange {
  severity: MarkerSeverityName;
  message: string;
  source: string;
  code?: string;
  // 1 unnecessary, 2 deprecated: the same numbers in both worlds.
  tags: number[];
}

export function toEditorRange(range: LspRange): EditorRange {
  return {
    startLineNumber: range.start.line + 1,
    startColumn: range.start.character + 1,
    endLineNumber: range.end.line + 1,
    endColumn: range.end.character + 1,
  };
}

export function toLspPosition(position: { lineNumber: number; column: number }): LspPosition {
  return { line: position.lineNumber - 1, character: position.column - 1 };
}

export function toLspRange(range: EditorRange): LspRange {
  return {
    start: { line: range.startLineNumber - 1, character: range.startColumn - 1 },
    end: { line: range.endLineNumber - 1, character: range.endColumn - 1 },
  };
}

// "file://" and the path, each segment percent-encoded with !'()* encoded too (upper-case hex).
export function fileUri(path: string): string {
  let p = path.replace(/\\/g, "/");
  if (/^[A-Za-z]:/.test(p)) p = `/${p[0].toLowerCase()}${p.slice(1)}`;
  if (!p.startsWith("/")) p = `/${p}`;
  const encoded = p
    .split("/")
    .map((segment) =>
      encodeURIComponent(segment).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`),
    )
    .join("/");
  return `file://${encoded}`;
}

// The path of a file URI, or null for any other scheme or a malformed one.
export function uriToPath(uri: string): string | null {
  if (!uri.startsWith("file://")) return null;
  try {
    const path = decodeURIComponent(uri.slice("file://".length).replace(/^[^/]*/, ""));
    return path.startsWith("/") ? path : null;
  } catch {
    return null;
  }
}

export function pathInside(path: string, root: string): boolean {
  const base = root.endsWith("/") ? root : `${root}/`;
  return path === root || path.startsWith(base);
}

// The language id a server is told at didOpen: React files get their own ids.
export function didOpenLanguageId(languageId: string, path: string): string {
  if (path.endsWith(".tsx")) return "typescriptreact";
  if (path.endsWith(".jsx")) return "javascriptreact";
  return languageId;
}

// The document sync kind a server announced: 0 none, 1 whole text, 2 changes.
export function syncKind(capabilities: any): number {
  const sync = capabilities?.textDocumentSync;
  if (typeof sync === "number") return sync;
  if (sync && typeof sync === "object" && typeof sync.change === "number") return sync.change;
  return 0;
}

export function wantsDidSave(capabilities: any): boolean {
  const sync = capabilities?.textDocumentSync;
  return !!sync && typeof sync === "object" && !!sync.save;
}

const SEVERITIES: Record<number, MarkerSeverityName> = { 1: "Error", 2: "Warning", 3: "Info", 4: "Hint" };

export function toMarker(diagnostic: LspDiagnostic, serverName: string): MarkerData {
  return {
    ...toEditorRange(diagnostic.range),
    severity: SEVERITIES[diagnostic.severity ?? 1] ?? "Error",
    message: diagnostic.message,
    source: diagnostic.source ?? serverName,
    code: diagnostic.code === undefined || diagnostic.code === null ? undefined : String(diagnostic.code),
    tags: (diagnostic.tags ?? []).filter((t) => t === 1 || t === 2),
  };
}

// Editor completion kinds by name, indexed by the protocol's kind number.
const COMPLETION_KINDS = [
  "Text", "Text", "Method", "Function", "Constructor", "Field", "Variable", "Class", "Interface", "Module",
  "Property", "Unit", "Value", "Enum", "Keyword", "Snippet", "Color", "File", "Reference", "Folder",
  "EnumMember", "Constant", "Struct", "Event", "Operator", "TypeParameter",
] as const;

export type CompletionKindName = (typeof COMPLETION_KINDS)[number];

export interface CompletionData {
  label: string | { label: string; detail?: string; description?: string };
  kind: CompletionKindName;
  detail?: string;
  documentation?: string | { value: string };
  insertText: string;
  snippet: boolean;
  // Where the text goes: one range, or the insert and replace ranges; absent uses the word at the cursor.
  range?: EditorRange | { insert: EditorRange; replace: EditorRange };
  sortText?: string;
  filterText?: string;
  deprecated: boolean;
  preselect?: boolean;
  commitCharacters?: string[];
  additionalTextEdits?: { range: EditorRange; text: string }[];
}

export function documentationOf(doc: LspCompletionItem["documentation"]): string | { value: string } | undefined {
  if (doc === undefined || doc === null) return undefined;
  if (typeof doc === "string") return doc;
  return doc.kind === "markdown" ? { value: doc.value } : doc.value;
}

export function toCompletion(item: LspCompletionItem): CompletionData {
  const edit = item.textEdit;
  let range: CompletionData["range"];
  if (edit && "range" in edit) range = toEditorRange(edit.range);
  else if (edit && "insert" in edit) range = { insert: toEditorRange(edit.insert), replace: toEditorRange(edit.replace) };
  const label = item.labelDetails
    ? { label: item.label, detail: item.labelDetails.detail, description: item.labelDetails.description }
    : item.label;
  return {
    label,
    kind: COMPLETION_KINDS[item.kind ?? 1] ?? "Text",
    detail: item.detail,
    documentation: documentationOf(item.documentation),
    insertText: edit?.newText ?? item.insertText ?? item.label,
    snippet: item.insertTextFormat === 2,
    range,
    sortText: item.sortText,
    filterText: item.filterText,
    deprecated: !!item.deprecated || (item.tags ?? []).includes(1),
    preselect: item.preselect,
    commitCharacters: item.commitCharacters,
    additionalTextEdits: item.additionalTextEdits?.map((e) => ({ range: toEditorRange(e.range), text: e.newText })),
  };
}

// The items of a completion answer: a list, or {isIncomplete, items}.
export function completionItems(result: any): { items: LspCompletionItem[]; incomplete: boolean } {
  if (Array.isArray(result)) return { items: result, incomplete: false };
  if (result && Array.isArray(result.items)) return { items: result.items, incomplete: !!result.isIncomplete };
  return { items: [], incomplete: false };
}

// Hover contents as markdown texts: MarkupContent, a MarkedString or a list of them.
export function hoverTexts(contents: any): string[] {
  const one = (c: any): string | null => {
    if (typeof c === "string") return c;
    if (c && typeof c === "object" && typeof c.value === "string") {
      if (typeof c.language === "string") return "```" + c.language + "\n" + c.value + "\n```";
      return c.kind === "plaintext" ? c.value.replace(/[\\`*_{}[\]()#+\-.!<>]/g, "\\$&") : c.value;
    }
    return null;
  };
  const list = Array.isArray(contents) ? contents : [contents];
  return list.map(one).filter((t): t is string => !!t && t.trim() !== "");
}

// Locations of a definition-like answer (Location, a list of them, or LocationLinks), keeping only
// those inside `root`.
export function locationsOf(result: any, root: string): LspLocation[] {
  const list = Array.isArray(result) ? result : result ? [result] : [];
  const out: LspLocation[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const uri = entry.targetUri ?? entry.uri;
    const range = entry.targetSelectionRange ?? entry.targetRange ?? entry.range;
    if (typeof uri !== "string" || !range) continue;
    const path = uriToPath(uri);
    if (!path || !pathInside(path, root)) continue;
    out.push({ uri, range });
  }
  return out;
}

// The edits of a workspace edit by file path, or null when any edit lies outside `root`; file
// create/rename/delete operations are counted, not applied.
export function workspaceEditsByPath(
  edit: any,
  root: string,
): { files: Map<string, LspTextEdit[]>; skippedOperations: number } | null {
  const files = new Map<string, LspTextEdit[]>();
  let skippedOperations = 0;
  const add = (uri: string, edits: LspTextEdit[]): boolean => {
    const path = uriToPath(uri);
    if (!path || !pathInside(path, root)) return false;
    files.set(path, [...(files.get(path) ?? []), ...edits]);
    return true;
  };
  if (edit?.changes && typeof edit.changes === "object") {
    for (const [uri, edits] of Object.entries(edit.changes)) {
      if (!add(uri, edits as LspTextEdit[])) return null;
    }
  }
  if (Array.isArray(edit?.documentChanges)) {
    for (const change of edit.documentChanges) {
      if (change?.kind) {
        skippedOperations++;
        continue;
      }
      if (!add(change?.textDocument?.uri, change?.edits ?? [])) return null;
    }
  }
  return { files, skippedOperations };
}

// Editor content changes as the incremental form of didChange.
export function incrementalChanges(
  changes: { range: EditorRange; rangeLength: number; text: string }[],
): { range: LspRange; rangeLength: number; text: string }[] {
  return changes.map((c) => ({ range: toLspRange(c.range), rangeLength: c.rangeLength, text: c.text }));
}
