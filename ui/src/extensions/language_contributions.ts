// What editor extensions contribute for languages without running code: languages (ids, file
// names, language configuration files), TextMate grammars and snippet files, read from their
// manifests; and the language configuration and snippet files turned into the code editor's shapes.
// Pure, so that it is tested without an editor.

import { parse } from "jsonc-parser";

interface ListedExtension {
  id: string;
  manifest: unknown;
}

export interface LanguageDefinition {
  id: string;
  extensions?: string[];
  filenames?: string[];
  filenamePatterns?: string[];
  aliases?: string[];
  firstLine?: string;
}

export interface ContributedLanguage {
  extensionId: string;
  id: string;
  definition: LanguageDefinition;
  // The language configuration file, relative to the extension's folder.
  configuration: string | null;
}

export interface ContributedGrammar {
  extensionId: string;
  language: string | null;
  scopeName: string;
  path: string;
}

export interface ContributedSnippets {
  extensionId: string;
  language: string;
  path: string;
}

function contributes(extension: ListedExtension, key: string): unknown[] {
  const value = (extension.manifest as { contributes?: Record<string, unknown> } | null)?.contributes?.[key];
  return Array.isArray(value) ? value : [];
}

const texts = (value: unknown): string[] | undefined => {
  if (!Array.isArray(value)) return undefined;
  const out = value.filter((v): v is string => typeof v === "string" && v !== "");
  return out.length ? out : undefined;
};
const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

export function contributedLanguages(list: readonly ListedExtension[]): ContributedLanguage[] {
  const out: ContributedLanguage[] = [];
  for (const extension of list) {
    for (const entry of contributes(extension, "languages")) {
      const record = (entry ?? {}) as Record<string, unknown>;
      const id = text(record.id);
      if (!id) continue;
      const definition: LanguageDefinition = { id };
      const extensions = texts(record.extensions);
      const filenames = texts(record.filenames);
      const patterns = texts(record.filenamePatterns);
      const aliases = texts(record.aliases);
      if (extensions) definition.extensions = extensions;
      if (filenames) definition.filenames = filenames;
      if (patterns) definition.filenamePatterns = patterns;
      if (aliases) definition.aliases = aliases;
      if (text(record.firstLine)) definition.firstLine = record.firstLine as string;
      out.push({ extensionId: extension.id, id, definition, configuration: text(record.configuration) });
    }
  }
  return out;
}

export function contributedGrammars(list: readonly ListedExtension[]): ContributedGrammar[] {
  const out: ContributedGrammar[] = [];
  for (const extension of list) {
    for (const entry of contributes(extension, "grammars")) {
      const record = (entry ?? {}) as Record<string, unknown>;
      const scopeName = text(record.scopeName);
      const path = text(record.path);
      if (!scopeName || !path) continue;
      out.push({ extensionId: extension.id, language: text(record.language), scopeName, path });
    }
  }
  return out;
}

export function contributedSnippets(list: readonly ListedExtension[]): ContributedSnippets[] {
  const out: ContributedSnippets[] = [];
  for (const extension of list) {
    for (const entry of contributes(extension, "snippets")) {
      const record = (entry ?? {}) as Record<string, unknown>;
      const language = text(record.language);
      const path = text(record.path);
      if (language && path) out.push({ extensionId: extension.id, language, path });
    }
  }
  return out;
}

function regex(value: unknown): RegExp | undefined {
  const source = typeof value === "string" ? value : value && typeof value === "object" ? (value as { pattern?: unknown }).pattern : null;
  if (typeof source !== "string") return undefined;
  const flags = value && typeof value === "object" && typeof (value as { flags?: unknown }).flags === "string" ? (value as { flags: string }).flags : "";
  try {
    return new RegExp(source, flags.replace(/[^gimsuy]/g, ""));
  } catch {
    return undefined;
  }
}

function pair(value: unknown): [string, string] | null {
  return Array.isArray(value) && value.length === 2 && typeof value[0] === "string" && typeof value[1] === "string" ? [value[0], value[1]] : null;
}

type AutoPair = { open: string; close: string; notIn?: string[] };

function autoPairs(value: unknown): AutoPair[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: AutoPair[] = [];
  for (const entry of value) {
    const p = pair(entry);
    if (p) out.push({ open: p[0], close: p[1] });
    else if (entry && typeof entry === "object" && typeof entry.open === "string" && typeof entry.close === "string") {
      const notIn = texts(entry.notIn);
      out.push(notIn ? { open: entry.open, close: entry.close, notIn } : { open: entry.open, close: entry.close });
    }
  }
  return out;
}

// The editor's language configuration from a language-configuration.json (comments allowed); the
// fields the editor has no use for are left out, a broken file gives null.
export function languageConfiguration(source: string) {
  const value = parse(source, [], { allowTrailingComma: true });
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const out: {
    comments?: { lineComment?: string; blockComment?: [string, string] };
    brackets?: [string, string][];
    autoClosingPairs?: AutoPair[];
    surroundingPairs?: AutoPair[];
    wordPattern?: RegExp;
    indentationRules?: { increaseIndentPattern: RegExp; decreaseIndentPattern: RegExp };
    folding?: { markers: { start: RegExp; end: RegExp } };
  } = {};
  const comments = value.comments;
  if (comments && typeof comments === "object") {
    const line = text(comments.lineComment);
    const block = pair(comments.blockComment);
    out.comments = {};
    if (line) out.comments.lineComment = line;
    if (block) out.comments.blockComment = block;
  }
  if (Array.isArray(value.brackets)) out.brackets = value.brackets.map(pair).filter((p: [string, string] | null): p is [string, string] => !!p);
  const closing = autoPairs(value.autoClosingPairs);
  if (closing) out.autoClosingPairs = closing;
  const surrounding = autoPairs(value.surroundingPairs);
  if (surrounding) out.surroundingPairs = surrounding;
  const word = regex(value.wordPattern);
  if (word) out.wordPattern = word;
  const indent = value.indentationRules;
  if (indent && typeof indent === "object") {
    const increase = regex(indent.increaseIndentPattern);
    const decrease = regex(indent.decreaseIndentPattern);
    if (increase && decrease) out.indentationRules = { increaseIndentPattern: increase, decreaseIndentPattern: decrease };
  }
  const markers = value.folding?.markers;
  if (markers && typeof markers === "object") {
    const start = regex(markers.start);
    const end = regex(markers.end);
    if (start && end) out.folding = { markers: { start, end } };
  }
  return out;
}

export interface SnippetItem {
  name: string;
  prefix: string;
  body: string;
  description?: string;
}

// The entries of a snippet file: each with a prefix (or several) and a body (a text or lines).
export function snippetItems(source: string): SnippetItem[] {
  const value = parse(source, [], { allowTrailingComma: true });
  if (!value || typeof value !== "object" || Array.isArray(value)) return [];
  const out: SnippetItem[] = [];
  for (const [name, entry] of Object.entries(value as Record<string, unknown>)) {
    if (!entry || typeof entry !== "object") continue;
    const { prefix, body, description } = entry as Record<string, unknown>;
    const prefixes = typeof prefix === "string" ? [prefix] : (texts(prefix) ?? []);
    const lines = typeof body === "string" ? [body] : Array.isArray(body) ? body.filter((l) => typeof l === "string") : null;
    if (!lines || prefixes.length === 0) continue;
    for (const p of prefixes) {
      const item: SnippetItem = { name, prefix: p, body: lines.join("\n") };
      if (typeof description === "string") item.description = description;
      out.push(item);
    }
  }
  return out;
}

// How much of the text before the caret a snippet's prefix takes over: the longest end of the line
// that begins the prefix, starting where a word may begin (so "#reg" is the start of "#region", and
// "xreg" is not the start of "region"). 0 when none does.
export function snippetOverlap(lineBefore: string, prefix: string): number {
  const word = /[\p{L}\p{N}_]/u;
  for (let k = Math.min(prefix.length, lineBefore.length); k > 0; k--) {
    const start = lineBefore.length - k;
    if (!lineBefore.endsWith(prefix.slice(0, k))) continue;
    if (start === 0 || !word.test(lineBefore[start - 1]) || !word.test(prefix[0])) return k;
  }
  return 0;
}
