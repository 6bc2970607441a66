// Colour themes that editor extensions contribute: which ones the installed extensions offer, which
// one `workbench.colorTheme` names (by id or by label), and a theme file read into what the code
// editor and the page's colour variables take. Pure, so that it is tested without a window.

import { parse } from "jsonc-parser";
import { findNamedTheme } from "./theme_setting";

export interface ContributedTheme {
  extensionId: string;
  // The theme's id when the manifest gives one, else its label, as the setting stores it.
  id: string;
  label: string;
  uiTheme: "vs" | "vs-dark" | "hc-black" | "hc-light";
  path: string;
}

export interface TokenRule {
  token: string;
  foreground?: string;
  background?: string;
  fontStyle?: string;
}

export interface ThemeDocument {
  colors: Record<string, string>;
  rules: TokenRule[];
}

interface ListedExtension {
  id: string;
  manifest: unknown;
}

const UI_THEMES = new Set(["vs", "vs-dark", "hc-black", "hc-light"]);

export function contributedColorThemes(list: readonly ListedExtension[]): ContributedTheme[] {
  const out: ContributedTheme[] = [];
  for (const extension of list) {
    const themes = (extension.manifest as { contributes?: { themes?: unknown } } | null)?.contributes?.themes;
    if (!Array.isArray(themes)) continue;
    for (const theme of themes) {
      if (!theme || typeof theme !== "object") continue;
      const { id, label, uiTheme, path } = theme as Record<string, unknown>;
      if (typeof path !== "string" || !path) continue;
      const name = typeof label === "string" && label ? label : typeof id === "string" ? id : "";
      if (!name) continue;
      out.push({
        extensionId: extension.id,
        id: typeof id === "string" && id ? id : name,
        label: name,
        uiTheme: typeof uiTheme === "string" && UI_THEMES.has(uiTheme) ? (uiTheme as ContributedTheme["uiTheme"]) : "vs-dark",
        path,
      });
    }
  }
  return out;
}

// The theme a setting names: an exact id or label first, then one that differs only in case.
export function findColorTheme(setting: unknown, themes: readonly ContributedTheme[]): ContributedTheme | null {
  return findNamedTheme(setting, themes);
}

// A path beside `from` inside the extension, with "." and ".." worked out; null when it would climb
// out of the extension's folder.
export function siblingPath(from: string, relative: string): string | null {
  if (relative.startsWith("/")) return null;
  const parts = from.split("/").slice(0, -1).filter((part) => part !== "" && part !== ".");
  for (const part of relative.split("/")) {
    if (part === "" || part === ".") continue;
    if (part !== "..") parts.push(part);
    else if (parts.pop() === undefined) return null;
  }
  return parts.length ? parts.join("/") : null;
}

const HEX = /^#([0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

function hexColour(value: unknown): string | null {
  return typeof value === "string" && HEX.test(value.trim()) ? value.trim() : null;
}

// The code editor's token rules from a theme's tokenColors: one rule per scope, colours without
// their "#"; an entry without a scope sets the editor's own colours, as old themes do.
export function tokenRules(tokenColors: unknown, colors: Record<string, string>): TokenRule[] {
  const rules: TokenRule[] = [];
  if (!Array.isArray(tokenColors)) return rules;
  for (const entry of tokenColors) {
    if (!entry || typeof entry !== "object") continue;
    const { scope, settings } = entry as { scope?: unknown; settings?: unknown };
    if (!settings || typeof settings !== "object") continue;
    const { foreground, background, fontStyle } = settings as Record<string, unknown>;
    const fg = hexColour(foreground);
    const bg = hexColour(background);
    const style = typeof fontStyle === "string" ? fontStyle.trim() : undefined;
    const scopes = typeof scope === "string" ? scope.split(",") : Array.isArray(scope) ? scope.filter((s) => typeof s === "string") : [];
    if (scopes.length === 0) {
      if (fg && !colors["editor.foreground"]) colors["editor.foreground"] = fg;
      if (bg && !colors["editor.background"]) colors["editor.background"] = bg;
      continue;
    }
    for (const raw of scopes) {
      const token = String(raw).trim();
      if (!token) continue;
      const rule: TokenRule = { token };
      if (fg) rule.foreground = fg.slice(1);
      if (bg) rule.background = bg.slice(1);
      if (style !== undefined) rule.fontStyle = style;
      rules.push(rule);
    }
  }
  return rules;
}

export function parseThemeFile(text: string): Record<string, unknown> | null {
  const value = parse(text, [], { allowTrailingComma: true, disallowComments: false });
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

// Reads a theme file and the files it includes (the included first, so the including file wins),
// at most `depth` levels deep; `read` answers a file's text or null.
export async function loadThemeDocument(
  path: string,
  read: (path: string) => Promise<string | null>,
  depth = 5,
): Promise<ThemeDocument | null> {
  const text = await read(path);
  const theme = text === null ? null : parseThemeFile(text);
  if (!theme) return null;
  const colors: Record<string, string> = {};
  const rules: TokenRule[] = [];
  if (typeof theme.include === "string" && depth > 0) {
    const included = siblingPath(path, theme.include);
    const inner = included ? await loadThemeDocument(included, read, depth - 1) : null;
    if (inner) {
      Object.assign(colors, inner.colors);
      rules.push(...inner.rules);
    }
  }
  if (theme.colors && typeof theme.colors === "object") {
    for (const [key, value] of Object.entries(theme.colors as Record<string, unknown>)) {
      const colour = hexColour(value);
      if (colour) colors[key] = colour;
    }
  }
  // A tokenColors that names a .tmTheme file is not read: such themes keep the editor's own colours.
  const own = Array.isArray(theme.tokenColors) ? theme.tokenColors : [];
  rules.push(...tokenRules(own, colors));
  return { colors, rules };
}

// The page's colour variables that a theme's workbench colours take, where the page has the place.
export const WORKBENCH_COLOURS: readonly [string, string][] = [
  ["editor.background", "--bg"],
  ["editor.foreground", "--fg"],
  ["sideBar.background", "--surface"],
  ["editorGroupHeader.tabsBackground", "--tabs"],
  ["tab.inactiveForeground", "--tab-fg"],
  ["tab.activeForeground", "--tab-active-fg"],
  ["titleBar.activeBackground", "--title-bar"],
  ["activityBar.background", "--activity-bar"],
  ["activityBar.foreground", "--activity-fg"],
  ["statusBar.background", "--status-bar"],
  ["input.background", "--input"],
  ["list.hoverBackground", "--hover"],
  ["list.activeSelectionBackground", "--active"],
  ["descriptionForeground", "--muted"],
  ["focusBorder", "--accent"],
  ["badge.background", "--badge"],
  ["terminal.background", "--term-bg"],
  ["terminal.foreground", "--term-fg"],
];

export function workbenchVariables(colors: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, variable] of WORKBENCH_COLOURS) if (colors[key]) out[variable] = colors[key];
  return out;
}
