// Applies the file icon theme that `workbench.iconTheme` names: its theme file is read through
// `ext_read_text`, its fonts are loaded from data URLs (`ext_read_data_url`, the form the page's
// content policy admits), and its images are read the same way the first time an icon needs them.
// `FileIcon` reads `useIconTheme`; while nothing is chosen, or the choice is not installed, the
// built-in icons stay.

import { create } from "zustand";
import { api } from "../api";
import { switchedOff, useInstalled } from "../exthost/installed";
import { languageOfPath } from "../lsp/language_guess";
import { useSettingsStore } from "../settings/effective";
import { notify } from "../ui/notify";
import { useColorTheme } from "./color_theme_apply";
import { contributedIconThemes, findIconTheme, parseIconTheme, type ContributedIconTheme, type IconThemeDocument } from "./icon_themes";
import { BUILTIN_LANGUAGES } from "./builtin_languages";
import { contributedLanguages } from "./language_contributions";
import { watchThemeSetting } from "./theme_setting";

export interface ActiveIconTheme {
  theme: ContributedIconTheme;
  document: IconThemeDocument;
  // The CSS font family of each of the theme's fonts that loaded, by font id.
  families: Record<string, string>;
}

interface IconThemeState {
  active: ActiveIconTheme | null;
  // Data URLs of the theme's images by path inside the extension; null once a read failed.
  images: Record<string, string | null>;
}

export const useIconTheme = create<IconThemeState>(() => ({ active: null, images: {} }));

export function availableIconThemes(): ContributedIconTheme[] {
  return contributedIconThemes(useInstalled.getState().list.filter((e) => !switchedOff(e.id)));
}

// The editor language of a file by its name, from the languages extensions contribute and the
// editor's own, without loading the editor.
let languages: { key: unknown; list: { id: string; extensions?: string[]; filenames?: string[] }[] } = { key: null, list: [] };
export function languageOfName(name: string): string | null {
  const installed = useInstalled.getState().list;
  if (languages.key !== installed) {
    const contributed = contributedLanguages(installed.filter((e) => !switchedOff(e.id))).map((l) => l.definition);
    languages = { key: installed, list: [...contributed, ...BUILTIN_LANGUAGES] };
  }
  return languageOfPath(name, languages.list);
}

const pendingImages = new Set<string>();

// Starts reading an image of the active theme; the icon shows once `images` holds it.
export function requestIconImage(path: string): void {
  const active = useIconTheme.getState().active;
  if (!active || path in useIconTheme.getState().images || pendingImages.has(path)) return;
  pendingImages.add(path);
  const extensionId = active.theme.extensionId;
  void api.ext
    .ext_read_data_url<string>({ id: extensionId, path })
    .catch((error: unknown) => {
      console.warn(`[icon-theme] ${extensionId}: could not read the icon ${path}: ${String(error)}`);
      return null;
    })
    .then((url) => {
      pendingImages.delete(path);
      // A theme chosen since then has images of its own.
      if (useIconTheme.getState().active !== active) return;
      useIconTheme.setState((s) => ({ images: { ...s.images, [path]: typeof url === "string" ? url : null } }));
    });
}

let fontCounter = 0;
const loadedFaces: FontFace[] = [];

async function loadFonts(theme: ContributedIconTheme, document_: IconThemeDocument): Promise<Record<string, string>> {
  const families: Record<string, string> = {};
  for (const font of document_.fonts) {
    const url = await api.ext.ext_read_data_url<string>({ id: theme.extensionId, path: font.path }).catch((error: unknown) => {
      console.warn(`[icon-theme] ${theme.extensionId}: could not read the font ${font.path}: ${String(error)}`);
      return null;
    });
    if (typeof url !== "string") continue;
    const family = `zolt-icon-theme-${++fontCounter}`;
    const format = font.format ? ` format(${JSON.stringify(font.format)})` : "";
    try {
      const face = new FontFace(family, `url(${JSON.stringify(url)})${format}`, { weight: font.weight ?? "normal", style: font.style ?? "normal" });
      await face.load();
      document.fonts.add(face);
      loadedFaces.push(face);
      families[font.id] = family;
    } catch (error) {
      console.warn(`[icon-theme] ${theme.extensionId}: the font ${font.path} did not load: ${String(error)}`);
    }
  }
  return families;
}

function show(active: ActiveIconTheme | null): void {
  // The fonts of the theme before stay loaded only while they are in use.
  for (const face of loadedFaces.splice(0)) {
    if (!active || !Object.values(active.families).includes(face.family)) document.fonts.delete(face);
    else loadedFaces.push(face);
  }
  const root = document.documentElement;
  if (active) root.dataset.iconTheme = active.theme.id;
  else delete root.dataset.iconTheme;
  pendingImages.clear();
  useIconTheme.setState({ active, images: {} });
}

let wanted = "";
let round = 0;
let warnedFor = "";

async function refresh(): Promise<void> {
  const setting = useSettingsStore.getState().effective["workbench.iconTheme"];
  const themes = availableIconThemes();
  const theme = findIconTheme(setting, themes);
  if (!theme && typeof setting === "string" && setting.trim() && useInstalled.getState().loaded && warnedFor !== setting) {
    // Said once per value, in the log and to the user: the setting names nothing installed and on.
    warnedFor = setting;
    const message = `File icon theme "${setting.trim()}" is not installed or is switched off: the built-in file icons stay.`;
    console.warn(`[icon-theme] ${message}`);
    notify("warning", message);
  }
  if (theme) warnedFor = "";
  // An update of the theme's extension reads the theme again.
  const version = theme ? (useInstalled.getState().list.find((e) => e.id === theme.extensionId)?.manifest as { version?: unknown })?.version : "";
  const key = theme ? JSON.stringify([theme, version]) : "";
  if (key === wanted) return;
  wanted = key;
  const mine = ++round;
  if (!theme) return show(null);
  const source = await api.ext.ext_read_text<string>({ id: theme.extensionId, path: theme.path }).catch((error: unknown) => {
    console.warn(`[icon-theme] ${theme.extensionId}: could not read the file icon theme ${theme.path}: ${String(error)}`);
    return null;
  });
  const document_ = typeof source === "string" ? parseIconTheme(source, theme.path) : null;
  if (mine !== round) return;
  if (!document_) {
    console.warn(`[icon-theme] ${theme.extensionId}: ${theme.path} is not a file icon theme; the built-in file icons stay`);
    return show(null);
  }
  const families = await loadFonts(theme, document_);
  // A later change of the setting or of the installed list has the last word.
  if (mine !== round) return;
  show({ theme, document: document_, families });
}

let started = false;

export function startIconThemes(): void {
  if (started) return;
  started = true;
  watchThemeSetting("workbench.iconTheme", refresh);
}

// Which part of the theme fits the page's colours: the chosen extension colour theme's kind, else
// the base theme.
export function iconVariant(baseTheme: unknown): "dark" | "light" | "highContrast" {
  const colour = useColorTheme.getState().active?.theme.uiTheme;
  if (colour) return colour === "vs" ? "light" : colour.startsWith("hc") ? "highContrast" : "dark";
  return baseTheme === "zolt-light" ? "light" : baseTheme === "zolt-contrast" ? "highContrast" : "dark";
}
