// Applies the extension colour theme that `workbench.colorTheme` names: its workbench colours go
// onto the page's colour variables (laid over the base theme), and its editor colours and token
// rules wait in `useColorTheme` for the code editor, which loads later and on its own.

import { create } from "zustand";
import { api } from "../api";
import { switchedOff, useInstalled } from "../exthost/installed";
import { useSettingsStore } from "../settings/effective";
import {
  contributedColorThemes,
  findColorTheme,
  loadThemeDocument,
  workbenchVariables,
  type ContributedTheme,
  type ThemeDocument,
} from "./color_themes";
import { watchThemeSetting } from "./theme_setting";

export interface ActiveColorTheme {
  theme: ContributedTheme;
  document: ThemeDocument;
}

export const useColorTheme = create<{ active: ActiveColorTheme | null }>(() => ({ active: null }));

export function availableColorThemes(): ContributedTheme[] {
  return contributedColorThemes(useInstalled.getState().list.filter((e) => !switchedOff(e.id)));
}

let applied: string[] = [];

function setVariables(variables: Record<string, string>): void {
  const root = document.documentElement;
  for (const name of applied) root.style.removeProperty(name);
  applied = Object.keys(variables);
  for (const [name, value] of Object.entries(variables)) root.style.setProperty(name, value);
}

// The program's own theme an extension colour theme is laid over: the one of its `uiTheme`, so the
// colours it leaves out (a light theme's tab titles, side bar) come from a base of its kind.
export function baseThemeOf(uiTheme: ContributedTheme["uiTheme"]): string {
  if (uiTheme === "vs" || uiTheme === "hc-light") return "zolt-light";
  if (uiTheme === "hc-black") return "zolt-contrast";
  return "zolt-dark";
}

function show(active: ActiveColorTheme | null): void {
  setVariables(active ? workbenchVariables(active.document.colors) : {});
  const root = document.documentElement;
  if (active) {
    root.dataset.colorTheme = active.theme.id;
    root.dataset.colorBase = baseThemeOf(active.theme.uiTheme);
    root.dataset.theme = root.dataset.colorBase;
  } else {
    delete root.dataset.colorTheme;
    delete root.dataset.colorBase;
    root.dataset.theme = String(useSettingsStore.getState().effective["workbench.theme"] ?? "zolt-dark");
  }
  useColorTheme.setState({ active });
}

let wanted = "";
let round = 0;

async function refresh(): Promise<void> {
  const setting = useSettingsStore.getState().effective["workbench.colorTheme"];
  const theme = findColorTheme(setting, availableColorThemes());
  // An update of the theme's extension reads the theme again.
  const version = theme ? (useInstalled.getState().list.find((e) => e.id === theme.extensionId)?.manifest as { version?: unknown })?.version : "";
  const key = theme ? JSON.stringify([theme, version]) : "";
  if (key === wanted) return;
  wanted = key;
  const mine = ++round;
  if (!theme) return show(null);
  const read = async (path: string) => {
    const text = await api.ext.ext_read_text<string>({ id: theme.extensionId, path }).catch(() => null);
    return typeof text === "string" ? text : null;
  };
  const document = await loadThemeDocument(theme.path, read);
  // A later change of the setting or of the installed list has the last word.
  if (mine !== round) return;
  if (!document) console.warn(`[themes] ${theme.extensionId}: could not read the colour theme ${theme.path}`);
  show(document ? { theme, document } : null);
}

let started = false;

export function startColorThemes(): void {
  if (started) return;
  started = true;
  watchThemeSetting("workbench.colorTheme", refresh);
}
