// Pure conversions of what extensions' language providers answer through the host (protocol-shaped
// JSON: zero-based lines, UTF-16 characters) into the code editor's shapes (one-based lines and
// columns), and of the editor's requests into the host's arguments. Completion items and hovers use
// the same conversions as the language servers' answers.

import {
  completionItems,
  hoverTexts,
  toCompletion,
  toEditorRange,
  type CompletionData,
  type EditorRange,
  type LspCompletionItem,
  type LspRange,
} from "../lsp/convert";

export interface HostCommand {
  id: string;
  title: string;
  tooltip?: string;
  ref: string;
}

// A command the editor runs: the host holds it, the editor passes its ref back.
export interface EditorCommand {
  id: string;
  title: string;
  tooltip?: string;
  arguments: unknown[];
}

export const RUN_COMMAND_REF = "zolt.exthost.runCommandRef";

export function editorCommand(command: HostCommand | null | undefined): EditorCommand | undefined {
  if (!command || typeof command.ref !== "string") return undefined;
  return { id: RUN_COMMAND_REF, title: command.title ?? "", tooltip: command.tooltip, arguments: [command.ref] };
}

const isRange = (value: any): value is LspRange =>
  !!value && typeof value === "object" && typeof value.start?.line === "number" && typeof value.end?.line === "number";

const rangeOrUndefined = (value: unknown): EditorRange | undefined => (isRange(value) ? toEditorRange(value) : undefined);

// One range of an answer in the editor's shape, or undefined when it is not a range.
export const editorRangeOf = rangeOrUndefined;

// ---------------------------------------------------------------- completion and hover

export interface CompletionAnswer {
  cacheId: number | null;
  incomplete: boolean;
  items: { data: CompletionData; id: number; command?: EditorCommand }[];
}

export function completionAnswer(result: any): CompletionAnswer | null {
  if (!result || typeof result !== "object") return null;
  const { items, incomplete } = completionItems(result);
  return {
    cacheId: typeof result.cacheId === "number" ? result.cacheId : null,
    incomplete: incomplete || !!result.isIncomplete,
    items: items.filter((item) => item && typeof item.label === "string").map((item: LspCompletionItem & { id?: number; command?: HostCommand }) => ({
      data: toCompletion(item),
      id: typeof item.id === "number" ? item.id : -1,
      command: editorCommand(item.command),
    })),
  };
}

export function hoverAnswer(result: any): { contents: { value: string }[]; range?: EditorRange } | null {
  if (!result || typeof result !== "object") return null;
  const contents = hoverTexts(result.contents).map((value) => ({ value }));
  if (!contents.length) return null;
  return { contents, range: rangeOrUndefined(result.range) };
}

// ---------------------------------------------------------------- locations and edits

export interface EditorLocation {
  uri: string;
  range: EditorRange;
  targetSelectionRange?: EditorRange;
  originSelectionRange?: EditorRange;
}

export function locationsAnswer(result: unknown): EditorLocation[] {
  const list = Array.isArray(result) ? result : result ? [result] : [];
  const out: EditorLocation[] = [];
  for (const entry of list as any[]) {
    if (!entry || typeof entry !== "object") continue;
    if (typeof entry.targetUri === "string" && isRange(entry.targetRange)) {
      out.push({
        uri: entry.targetUri,
        range: toEditorRange(entry.targetRange),
        targetSelectionRange: rangeOrUndefined(entry.targetSelectionRange),
        originSelectionRange: rangeOrUndefined(entry.originSelectionRange),
      });
    } else if (typeof entry.uri === "string" && isRange(entry.range)) {
      out.push({ uri: entry.uri, range: toEditorRange(entry.range) });
    }
  }
  return out;
}

export interface EditorTextEdit {
  range: EditorRange;
  text: string;
}

export function textEditsAnswer(result: unknown): EditorTextEdit[] | null {
  if (!Array.isArray(result)) return null;
  return result.filter((e) => e && isRange(e.range)).map((e) => ({ range: toEditorRange(e.range), text: String(e.newText ?? "") }));
}

// Text edits by document; file creations, renames and deletions are counted, not applied, as the
// editor's own rename and quick-fix paths change only documents.
export function workspaceEditAnswer(result: any): { edits: { uri: string; edit: EditorTextEdit }[]; skipped: number } | null {
  if (!result || typeof result !== "object") return null;
  const edits: { uri: string; edit: EditorTextEdit }[] = [];
  let skipped = 0;
  for (const change of Array.isArray(result.documentChanges) ? result.documentChanges : []) {
    if (change?.kind) {
      skipped++;
      continue;
    }
    const uri = change?.textDocument?.uri;
    if (typeof uri !== "string") continue;
    for (const edit of textEditsAnswer(change.edits) ?? []) edits.push({ uri, edit });
  }
  for (const [uri, list] of Object.entries(result.changes && typeof result.changes === "object" ? result.changes : {})) {
    for (const edit of textEditsAnswer(list) ?? []) edits.push({ uri, edit });
  }
  return { edits, skipped };
}

// ---------------------------------------------------------------- code actions, lenses, links

export interface EditorCodeAction {
  id: number;
  title: string;
  kind?: string;
  isPreferred?: boolean;
  disabled?: string;
  edit?: ReturnType<typeof workspaceEditAnswer>;
  command?: EditorCommand;
}

export function codeActionOf(action: any): EditorCodeAction | null {
  if (!action || typeof action.title !== "string") return null;
  const out: EditorCodeAction = { id: typeof action.id === "number" ? action.id : -1, title: action.title };
  if (typeof action.kind === "string") out.kind = action.kind;
  if (action.isPreferred) out.isPreferred = true;
  if (typeof action.disabled?.reason === "string") out.disabled = action.disabled.reason;
  if (action.edit) out.edit = workspaceEditAnswer(action.edit);
  const command = editorCommand(action.command);
  if (command) out.command = command;
  return out;
}

export function codeActionsAnswer(result: any): { cacheId: number | null; actions: EditorCodeAction[] } | null {
  if (!result || !Array.isArray(result.actions)) return null;
  return {
    cacheId: typeof result.cacheId === "number" ? result.cacheId : null,
    actions: result.actions.map(codeActionOf).filter((a: EditorCodeAction | null): a is EditorCodeAction => a !== null),
  };
}

export function codeLensOf(lens: any): { id: number; range: EditorRange; command?: EditorCommand } | null {
  if (!lens || !isRange(lens.range)) return null;
  return { id: typeof lens.id === "number" ? lens.id : -1, range: toEditorRange(lens.range), command: editorCommand(lens.command) };
}

export function linkOf(link: any): { id: number; range: EditorRange; url?: string; tooltip?: string } | null {
  if (!link || !isRange(link.range)) return null;
  const out: { id: number; range: EditorRange; url?: string; tooltip?: string } = { id: typeof link.id === "number" ? link.id : -1, range: toEditorRange(link.range) };
  if (typeof link.target === "string") out.url = link.target;
  if (typeof link.tooltip === "string") out.tooltip = link.tooltip;
  return out;
}

// ---------------------------------------------------------------- the rest of the answers

const docText = (d: any): string | { value: string } | undefined =>
  d === undefined || d === null ? undefined : typeof d === "string" ? d : typeof d.value === "string" ? { value: d.value } : undefined;

export function signatureHelpAnswer(result: any) {
  if (!result || !Array.isArray(result.signatures)) return null;
  return {
    signatures: result.signatures.map((s: any) => ({
      label: String(s.label ?? ""),
      documentation: docText(s.documentation),
      parameters: (Array.isArray(s.parameters) ? s.parameters : []).map((p: any) => ({ label: Array.isArray(p.label) ? [p.label[0], p.label[1]] : String(p.label ?? ""), documentation: docText(p.documentation) })),
      activeParameter: typeof s.activeParameter === "number" ? s.activeParameter : undefined,
    })),
    activeSignature: result.activeSignature ?? 0,
    activeParameter: result.activeParameter ?? 0,
  };
}

// Highlight and symbol kinds are counted from 1 on the wire, from 0 in the editor.
export function highlightsAnswer(result: unknown) {
  if (!Array.isArray(result)) return null;
  return result.filter((h) => h && isRange(h.range)).map((h) => ({ range: toEditorRange(h.range), kind: Math.max(0, (h.kind ?? 1) - 1) }));
}

export interface EditorSymbol {
  name: string;
  detail: string;
  kind: number;
  tags: number[];
  containerName?: string;
  range: EditorRange;
  selectionRange: EditorRange;
  children: EditorSymbol[];
}

export function symbolsAnswer(result: unknown): EditorSymbol[] | null {
  if (!Array.isArray(result)) return null;
  const symbol = (s: any): EditorSymbol | null => {
    const range = s?.range ?? s?.location?.range;
    if (!s || typeof s.name !== "string" || !isRange(range)) return null;
    return {
      name: s.name,
      detail: typeof s.detail === "string" ? s.detail : "",
      kind: Math.max(0, (s.kind ?? 1) - 1),
      tags: Array.isArray(s.tags) ? s.tags : [],
      containerName: typeof s.containerName === "string" && s.containerName ? s.containerName : undefined,
      range: toEditorRange(range),
      selectionRange: toEditorRange(isRange(s.selectionRange) ? s.selectionRange : range),
      children: (Array.isArray(s.children) ? s.children : []).map(symbol).filter((c: EditorSymbol | null): c is EditorSymbol => c !== null),
    };
  };
  return result.map(symbol).filter((s): s is EditorSymbol => s !== null);
}

// Folding lines count from 1 in the editor.
export function foldingAnswer(result: unknown) {
  if (!Array.isArray(result)) return null;
  return result
    .filter((r) => r && typeof r.start === "number" && typeof r.end === "number" && r.end >= r.start)
    .map((r) => ({ start: r.start + 1, end: r.end + 1, kind: typeof r.kind === "string" ? (r.kind as string) : undefined }));
}

export function selectionRangesAnswer(result: unknown) {
  if (!Array.isArray(result)) return null;
  return result.map((chain) => (Array.isArray(chain) ? chain.filter(isRange).map((r) => ({ range: toEditorRange(r) })) : []));
}

export function inlayHintOf(hint: any) {
  if (!hint || typeof hint.position?.line !== "number") return null;
  const label =
    typeof hint.label === "string"
      ? hint.label
      : (Array.isArray(hint.label) ? hint.label : []).map((part: any) => ({
          label: String(part.value ?? ""),
          tooltip: docText(part.tooltip),
          command: editorCommand(part.command),
        }));
  return {
    id: typeof hint.id === "number" ? hint.id : -1,
    position: { lineNumber: hint.position.line + 1, column: hint.position.character + 1 },
    label,
    kind: hint.kind === 1 || hint.kind === 2 ? (hint.kind as number) : undefined,
    tooltip: docText(hint.tooltip),
    paddingLeft: !!hint.paddingLeft,
    paddingRight: !!hint.paddingRight,
    textEdits: textEditsAnswer(hint.textEdits) ?? undefined,
  };
}

export function semanticTokensAnswer(result: any): { resultId?: string; data: Uint32Array } | null {
  if (!result || !Array.isArray(result.data)) return null;
  if (result.data.length % 5 !== 0 || result.data.some((n: unknown) => typeof n !== "number" || n < 0)) return null;
  return { resultId: typeof result.resultId === "string" ? result.resultId : undefined, data: Uint32Array.from(result.data) };
}

// ---------------------------------------------------------------- the editor's requests

// Markers the editor shows under the cursor, as the diagnostics a code action provider is given.
// The editor's severities are 8 error, 4 warning, 2 info, 1 hint; extensions count 0 to 3.
export function markerToDiagnostic(marker: {
  startLineNumber: number;
  startColumn: number;
  endLineNumber: number;
  endColumn: number;
  message: string;
  severity: number;
  source?: string;
  code?: string | { value: string };
}) {
  const severity = marker.severity >= 8 ? 0 : marker.severity >= 4 ? 1 : marker.severity >= 2 ? 2 : 3;
  const out: Record<string, unknown> = {
    range: {
      start: { line: marker.startLineNumber - 1, character: marker.startColumn - 1 },
      end: { line: marker.endLineNumber - 1, character: marker.endColumn - 1 },
    },
    message: marker.message,
    severity,
  };
  if (marker.source) out.source = marker.source;
  if (marker.code !== undefined) out.code = typeof marker.code === "string" ? marker.code : marker.code.value;
  return out;
}

// The editor's inline-completion trigger (0 automatic, 1 explicit) in the extensions' numbering
// (0 invoke, 1 automatic).
export const inlineTriggerKind = (editorKind: number) => (editorKind === 0 ? 1 : 0);
