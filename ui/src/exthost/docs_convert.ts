// Pure conversions between the code editor's shapes (one-based lines and columns) and the extension
// host's (zero-based lines and UTF-16 characters), text edits applied to a file's text, the checks of
// a workspace edit before anything is changed, diagnostics and decoration styles.

import { pathInside, toEditorRange, toLspRange, uriToPath, type EditorRange, type LspDiagnostic, type LspPosition, type LspRange } from "../lsp/convert";

// The host speaks in the language servers' positions and ranges: one conversion serves both.
export type HostPosition = LspPosition;
export type HostRange = LspRange;
export const toHostRange = toLspRange;
export const fromHostRange = toEditorRange;
export interface HostSelection {
  anchor: HostPosition;
  active: HostPosition;
}
export type EditorRangeLike = EditorRange;
export interface EditorSelectionLike {
  selectionStartLineNumber: number;
  selectionStartColumn: number;
  positionLineNumber: number;
  positionColumn: number;
}

export const toHostPosition = (lineNumber: number, column: number): HostPosition => ({ line: lineNumber - 1, character: column - 1 });

export function toHostSelection(selection: EditorSelectionLike): HostSelection {
  return {
    anchor: toHostPosition(selection.selectionStartLineNumber, selection.selectionStartColumn),
    active: toHostPosition(selection.positionLineNumber, selection.positionColumn),
  };
}

export function fromHostSelection(selection: HostSelection): EditorSelectionLike {
  return {
    selectionStartLineNumber: selection.anchor.line + 1,
    selectionStartColumn: selection.anchor.character + 1,
    positionLineNumber: selection.active.line + 1,
    positionColumn: selection.active.character + 1,
  };
}

// The editor's content changes as the host applies them: one after another, in the given order.
export function contentChangesToHost(changes: readonly { range: EditorRangeLike; rangeLength: number; text: string }[]) {
  return changes.map((change) => ({ range: toHostRange(change.range), rangeLength: change.rangeLength, text: change.text }));
}

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 13) {
      if (text.charCodeAt(i + 1) === 10) i++;
      starts.push(i + 1);
    } else if (code === 10) starts.push(i + 1);
  }
  return starts;
}

// The offset of a position, clamped into the text as the editor clamps it.
function offsetOf(text: string, starts: number[], position: HostPosition): number {
  if (position.line < 0) return 0;
  if (position.line >= starts.length) return text.length;
  const start = starts[position.line];
  let end = position.line + 1 < starts.length ? starts[position.line + 1] : text.length;
  if (end > start && text.charCodeAt(end - 1) === 10) end--;
  if (end > start && text.charCodeAt(end - 1) === 13) end--;
  return start + Math.max(0, Math.min(position.character, end - start));
}

export interface HostTextEdit {
  range: HostRange;
  newText: string;
}

// Applies edits whose ranges all refer to the original text (as a workspace edit's do); insertions at
// one place keep their order. Overlapping edits are refused, so nothing half-applied is written.
export function applyTextEdits(text: string, edits: readonly HostTextEdit[]): string {
  const starts = lineStarts(text);
  const placed = edits
    .map((edit, index) => ({ start: offsetOf(text, starts, edit.range.start), end: offsetOf(text, starts, edit.range.end), text: edit.newText, index }))
    .map((edit) => (edit.start > edit.end ? { ...edit, start: edit.end, end: edit.start } : edit))
    .sort((a, b) => a.start - b.start || a.end - b.end || a.index - b.index);
  let out = "";
  let at = 0;
  for (const edit of placed) {
    if (edit.start < at) throw new Error("the edits overlap");
    out += text.slice(at, edit.start) + edit.text;
    at = edit.end;
  }
  return out + text.slice(at);
}

export type WireOperation =
  | { kind: "text"; uri: string; edits: HostTextEdit[] }
  | { kind: "create"; uri: string; overwrite?: boolean; ignoreIfExists?: boolean; contents?: string | null }
  | { kind: "delete"; uri: string; recursive?: boolean; ignoreIfNotExists?: boolean }
  | { kind: "rename"; oldUri: string; newUri: string; overwrite?: boolean; ignoreIfExists?: boolean };

export type PlannedStep =
  | { kind: "text"; path: string; edits: HostTextEdit[] }
  | { kind: "create"; path: string; overwrite: boolean; ignoreIfExists: boolean; contents: string | null }
  | { kind: "delete"; path: string; ignoreIfNotExists: boolean }
  | { kind: "rename"; from: string; to: string; overwrite: boolean; ignoreIfExists: boolean };

// The steps of a workspace edit, or why none may run: every file must be a file address inside one
// of the workspace's roots, and no path may climb out of it.
export function planWorkspaceEdit(operations: unknown, roots: readonly string[]): { steps: PlannedStep[] } | { refused: string } {
  if (!Array.isArray(operations)) return { refused: "the edit has no operations" };
  const inside = (uri: unknown): string | null => {
    if (typeof uri !== "string") return null;
    const path = uriToPath(uri);
    if (!path || path.split("/").some((segment) => segment === ".." || segment === ".")) return null;
    return roots.some((root) => path !== root && pathInside(path, root)) ? path : null;
  };
  const steps: PlannedStep[] = [];
  for (const raw of operations as WireOperation[]) {
    if (!raw || typeof raw !== "object") return { refused: "the edit holds an operation that is not one" };
    if (raw.kind === "rename") {
      const from = inside(raw.oldUri);
      const to = inside(raw.newUri);
      if (!from || !to) return { refused: `${from ? raw.newUri : raw.oldUri} lies outside the workspace` };
      steps.push({ kind: "rename", from, to, overwrite: !!raw.overwrite, ignoreIfExists: !!raw.ignoreIfExists });
      continue;
    }
    const path = inside(raw.uri);
    if (!path) return { refused: `${String(raw.uri)} lies outside the workspace` };
    if (raw.kind === "text") {
      if (!Array.isArray(raw.edits)) return { refused: "a text change has no edits" };
      steps.push({ kind: "text", path, edits: raw.edits });
    } else if (raw.kind === "create") {
      steps.push({ kind: "create", path, overwrite: !!raw.overwrite, ignoreIfExists: !!raw.ignoreIfExists, contents: typeof raw.contents === "string" ? raw.contents : null });
    } else if (raw.kind === "delete") {
      steps.push({ kind: "delete", path, ignoreIfNotExists: !!raw.ignoreIfNotExists });
    } else {
      return { refused: "the edit holds an unknown operation" };
    }
  }
  return { steps };
}

export interface HostDiagnostic {
  range: HostRange;
  message: string;
  severity?: number;
  source?: string;
  code?: string;
  tags?: number[];
}

// Extensions count severities from 0 (error); the Problems pane and markers from 1.
export function diagnosticsToLsp(list: unknown): LspDiagnostic[] {
  if (!Array.isArray(list)) return [];
  return (list as HostDiagnostic[])
    .filter((d) => d && d.range && typeof d.message === "string")
    .map((d) => {
      const out: LspDiagnostic = { range: d.range, message: d.message, severity: (typeof d.severity === "number" && d.severity >= 0 && d.severity <= 3 ? d.severity : 0) + 1 };
      if (typeof d.source === "string") out.source = d.source;
      if (typeof d.code === "string" || typeof d.code === "number") out.code = d.code;
      if (Array.isArray(d.tags)) out.tags = d.tags.filter((t) => t === 1 || t === 2);
      return out;
    });
}

// ---------------------------------------------------------------- decoration styles

// A value an extension gives for a style is used only when it cannot break out of its declaration.
const SAFE_VALUE = /^[^;{}<>\\"'`@]*$/;
const safe = (value: unknown): string | null => (typeof value === "string" && value.length <= 200 && SAFE_VALUE.test(value) ? value : null);

// Styles of the box behind the text, and of the text itself.
const BOX_PROPERTIES: [string, string][] = [
  ["backgroundColor", "background-color"],
  ["border", "border"],
  ["borderColor", "border-color"],
  ["borderStyle", "border-style"],
  ["borderWidth", "border-width"],
  ["borderRadius", "border-radius"],
  ["outline", "outline"],
  ["outlineColor", "outline-color"],
  ["outlineStyle", "outline-style"],
  ["outlineWidth", "outline-width"],
];
const TEXT_PROPERTIES: [string, string][] = [
  ["color", "color"],
  ["fontStyle", "font-style"],
  ["fontWeight", "font-weight"],
  ["textDecoration", "text-decoration"],
  ["opacity", "opacity"],
  ["letterSpacing", "letter-spacing"],
  ["cursor", "cursor"],
];
const ATTACHMENT_PROPERTIES: [string, string][] = [
  ...BOX_PROPERTIES,
  ...TEXT_PROPERTIES,
  ["margin", "margin"],
  ["width", "width"],
  ["height", "height"],
];

function declarations(options: Record<string, unknown>, properties: [string, string][]): string {
  const out: string[] = [];
  for (const [key, property] of properties) {
    const value = safe(options[key]);
    if (value !== null) out.push(`${property}: ${value};`);
  }
  return out.join(" ");
}

// Text put into a style sheet as a quoted CSS string.
export function cssString(text: string): string {
  return `"${text.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ").replace(/</g, "\\3c ")}"`;
}

export interface DecorationStyle {
  css: string;
  className: string | null;
  inlineClassName: string | null;
  beforeClassName: string | null;
  afterClassName: string | null;
  isWholeLine: boolean;
  overviewRulerColor: string | null;
}

// The style sheet and class names of one decoration type. `key` is the host's own name, reduced to
// characters a class name can hold.
export function decorationStyle(key: string, options: Record<string, unknown>, dark: boolean): DecorationStyle {
  const themed = (dark ? options.dark : options.light) as Record<string, unknown> | undefined;
  const merged: Record<string, unknown> = { ...options, ...(themed && typeof themed === "object" ? themed : {}) };
  const base = `zolt-deco-${key.replace(/[^A-Za-z0-9_-]/g, "_")}`;
  const rules: string[] = [];
  const box = declarations(merged, BOX_PROPERTIES);
  if (box) rules.push(`.monaco-editor .${base} { ${box} }`);
  const inline = declarations(merged, TEXT_PROPERTIES);
  if (inline) rules.push(`.monaco-editor .${base}-text { ${inline} }`);
  const attachment = (side: "before" | "after"): string | null => {
    const part = merged[side] as Record<string, unknown> | undefined;
    if (!part || typeof part !== "object") return null;
    const name = `${base}-${side}`;
    const content = typeof part.contentText === "string" ? `content: ${cssString(part.contentText)};` : "";
    rules.push(`.monaco-editor .${name}::${side} { ${content} ${declarations(part, ATTACHMENT_PROPERTIES)} }`);
    return name;
  };
  const beforeClassName = attachment("before");
  const afterClassName = attachment("after");
  return {
    css: rules.join("\n"),
    className: box ? base : null,
    inlineClassName: inline ? `${base}-text` : null,
    beforeClassName,
    afterClassName,
    isWholeLine: merged.isWholeLine === true,
    overviewRulerColor: safe(merged.overviewRulerColor),
  };
}

// ---------------------------------------------------------------- language configuration

interface WireRegex {
  source: string;
  flags: string;
}

function regexOf(value: unknown): RegExp | undefined {
  const wire = value as WireRegex | null;
  if (!wire || typeof wire.source !== "string") return undefined;
  try {
    return new RegExp(wire.source, typeof wire.flags === "string" ? wire.flags.replace(/[^imsu]/g, "") : "");
  } catch {
    return undefined;
  }
}

// The parts of an extension's language configuration the code editor takes.
export function languageConfigurationFromHost(config: Record<string, any>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (config.comments) {
    const comments: Record<string, unknown> = {};
    if (typeof config.comments.lineComment === "string") comments.lineComment = config.comments.lineComment;
    if (Array.isArray(config.comments.blockComment) && config.comments.blockComment.length === 2) comments.blockComment = config.comments.blockComment;
    out.comments = comments;
  }
  if (Array.isArray(config.brackets)) out.brackets = config.brackets;
  const word = regexOf(config.wordPattern);
  if (word) out.wordPattern = word;
  if (Array.isArray(config.autoClosingPairs)) out.autoClosingPairs = config.autoClosingPairs;
  if (Array.isArray(config.surroundingPairs)) out.surroundingPairs = config.surroundingPairs;
  if (config.indentationRules && typeof config.indentationRules === "object") {
    const rules: Record<string, RegExp> = {};
    for (const [key, value] of Object.entries(config.indentationRules)) {
      const regex = regexOf(value);
      if (regex) rules[key] = regex;
    }
    if (rules.increaseIndentPattern && rules.decreaseIndentPattern) out.indentationRules = rules;
  }
  return out;
}
