// File icon themes that editor extensions contribute: which ones the installed extensions offer, which
// one `workbench.iconTheme` names (by id or by label), a theme file read into its icon definitions and
// name tables, and the definition a file or folder gets from it. Pure, so that it is tested without
// a window.

import { parse } from "jsonc-parser";
import { siblingPath } from "./color_themes";
import { findNamedTheme } from "./theme_setting";

export interface ContributedIconTheme {
  extensionId: string;
  // The theme's id when the manifest gives one, else its label, as the setting stores it.
  id: string;
  label: string;
  // The theme file, relative to the extension's folder.
  path: string;
}

// One icon: an image file of the extension, or a character of one of the theme's fonts.
export interface IconDefinition {
  // The image, relative to the extension's folder (resolved against the theme file).
  iconPath?: string;
  fontCharacter?: string;
  fontColor?: string;
  fontSize?: string;
  // The font the character is drawn in; absent means the theme's first font.
  fontId?: string;
}

export interface IconFont {
  id: string;
  // The font file, relative to the extension's folder; the first source the page can read.
  path: string;
  format?: string;
  weight?: string;
  style?: string;
  size?: string;
}

// The name tables of one variant (the theme itself, its light or its high-contrast part).
export interface IconTables {
  file?: string;
  folder?: string;
  folderExpanded?: string;
  rootFolder?: string;
  rootFolderExpanded?: string;
  fileExtensions: Record<string, string>;
  fileNames: Record<string, string>;
  folderNames: Record<string, string>;
  folderNamesExpanded: Record<string, string>;
  languageIds: Record<string, string>;
}

export interface IconThemeDocument {
  definitions: Record<string, IconDefinition>;
  fonts: IconFont[];
  tables: IconTables;
  light: IconTables | null;
  highContrast: IconTables | null;
}

// What is asked about: a file (with its editor language, when known) or a folder.
export interface IconQuery {
  name: string;
  folder?: boolean;
  expanded?: boolean;
  root?: boolean;
  languageId?: string | null;
  variant?: "dark" | "light" | "highContrast";
}

interface ListedExtension {
  id: string;
  manifest: unknown;
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

export function contributedIconThemes(list: readonly ListedExtension[]): ContributedIconTheme[] {
  const out: ContributedIconTheme[] = [];
  for (const extension of list) {
    const themes = (extension.manifest as { contributes?: { iconThemes?: unknown } } | null)?.contributes?.iconThemes;
    if (!Array.isArray(themes)) continue;
    for (const theme of themes) {
      if (!theme || typeof theme !== "object") continue;
      const record = theme as Record<string, unknown>;
      const path = text(record.path);
      const id = text(record.id);
      const label = text(record.label) ?? id;
      if (!path || !label) continue;
      out.push({ extensionId: extension.id, id: id ?? label, label, path });
    }
  }
  return out;
}

// The theme a setting names: an exact id or label first, then one that differs only in case.
export function findIconTheme(setting: unknown, themes: readonly ContributedIconTheme[]): ContributedIconTheme | null {
  return findNamedTheme(setting, themes);
}

// A name table: every key with a text value; keys of file and folder names lowered, since names
// are matched without regard to case.
function table(value: unknown, lower: boolean): Record<string, string> {
  const out: Record<string, string> = {};
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  for (const [key, id] of Object.entries(value as Record<string, unknown>)) {
    if (typeof id === "string" && id && key) out[lower ? key.toLowerCase() : key] = id;
  }
  return out;
}

function tables(value: unknown): IconTables {
  const record = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  return {
    file: text(record.file),
    folder: text(record.folder),
    folderExpanded: text(record.folderExpanded),
    rootFolder: text(record.rootFolder),
    rootFolderExpanded: text(record.rootFolderExpanded),
    fileExtensions: table(record.fileExtensions, true),
    fileNames: table(record.fileNames, true),
    folderNames: table(record.folderNames, true),
    folderNamesExpanded: table(record.folderNamesExpanded, true),
    languageIds: table(record.languageIds, false),
  };
}

function definitions(value: unknown, themePath: string): Record<string, IconDefinition> {
  const out: Record<string, IconDefinition> = {};
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  for (const [id, raw] of Object.entries(value as Record<string, unknown>)) {
    if (!raw || typeof raw !== "object") continue;
    const record = raw as Record<string, unknown>;
    const definition: IconDefinition = {};
    const iconPath = text(record.iconPath);
    // An image that would lie outside the extension's folder is left out, not read.
    const resolved = iconPath ? siblingPath(themePath, iconPath) : null;
    if (resolved) definition.iconPath = resolved;
    const character = text(record.fontCharacter);
    if (character) {
      definition.fontCharacter = fontCharacter(character);
      if (text(record.fontColor)) definition.fontColor = text(record.fontColor);
      if (text(record.fontSize)) definition.fontSize = text(record.fontSize);
      if (text(record.fontId)) definition.fontId = text(record.fontId);
    }
    if (definition.iconPath || definition.fontCharacter) out[id] = definition;
  }
  return out;
}

function fonts(value: unknown, themePath: string): IconFont[] {
  if (!Array.isArray(value)) return [];
  const out: IconFont[] = [];
  for (const raw of value) {
    if (!raw || typeof raw !== "object") continue;
    const record = raw as Record<string, unknown>;
    const id = text(record.id);
    const sources = Array.isArray(record.src) ? record.src : [];
    const source = sources
      .map((s) => (s && typeof s === "object" ? (s as Record<string, unknown>) : {}))
      .map((s) => ({ path: text(s.path) ? siblingPath(themePath, s.path as string) : null, format: text(s.format) }))
      .find((s) => s.path);
    if (!id || !source?.path) continue;
    out.push({
      id,
      path: source.path,
      format: source.format,
      weight: text(record.weight),
      style: text(record.style),
      size: text(record.size),
    });
  }
  return out;
}

// A theme's "\E001" (a CSS escape, as the files write it) is the character U+E001; any other text
// is taken as the character itself.
export function fontCharacter(value: string): string {
  const escape = /^\\([0-9a-fA-F]{1,6})$/.exec(value);
  if (!escape) return value;
  const code = parseInt(escape[1], 16);
  return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : value;
}

// A theme file's text (comments and trailing commas allowed) read into its document; `themePath`
// is the file's path inside the extension, against which its images and fonts are resolved.
export function parseIconTheme(source: string, themePath: string): IconThemeDocument | null {
  const value = parse(source, [], { allowTrailingComma: true, disallowComments: false });
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  return {
    definitions: definitions(record.iconDefinitions, themePath),
    fonts: fonts(record.fonts, themePath),
    tables: tables(record),
    light: record.light && typeof record.light === "object" ? tables(record.light) : null,
    highContrast: record.highContrast && typeof record.highContrast === "object" ? tables(record.highContrast) : null,
  };
}

// The endings of a file name to look up, longest first: "a.test.js" gives "test.js", then "js".
function extensionsOf(name: string): string[] {
  const out: string[] = [];
  for (let at = name.indexOf("."); at >= 0 && at < name.length - 1; at = name.indexOf(".", at + 1)) {
    out.push(name.slice(at + 1));
  }
  return out;
}

// The definition id for a file or folder: the light or high-contrast part first when the page is
// drawn so and the part has an answer, then the theme itself; null when the theme has none, so the
// built-in icon stays.
export function iconDefinitionId(theme: IconThemeDocument, query: IconQuery): string | null {
  const variant = query.variant === "light" ? theme.light : query.variant === "highContrast" ? theme.highContrast : null;
  const ordered = variant ? [variant, theme.tables] : [theme.tables];
  // Each step of the look-up asks the variant first, so a light file-name icon beats a dark one
  // and a dark file-name icon beats a light default.
  for (const step of STEPS) {
    for (const t of ordered) {
      const id = step(t, query);
      if (id && theme.definitions[id]) return id;
    }
  }
  return null;
}

type Step = (t: IconTables, query: IconQuery) => string | undefined;

const STEPS: Step[] = [
  // Names and endings first, then the language, then the defaults (a root folder's own first).
  (t, q) => {
    const name = q.name.toLowerCase();
    if (q.folder) return (q.expanded ? t.folderNamesExpanded[name] : undefined) ?? t.folderNames[name];
    if (t.fileNames[name]) return t.fileNames[name];
    for (const ending of extensionsOf(name)) if (t.fileExtensions[ending]) return t.fileExtensions[ending];
    return undefined;
  },
  (t, q) => (!q.folder && q.languageId ? t.languageIds[q.languageId] : undefined),
  (t, q) => {
    if (!q.folder) return t.file;
    const root = q.root ? (q.expanded ? t.rootFolderExpanded ?? t.rootFolder : t.rootFolder) : undefined;
    return root ?? (q.expanded ? t.folderExpanded ?? t.folder : t.folder);
  },
];
