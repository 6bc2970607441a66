// Commands of the View, File, Preferences and Developer menus that reach views through their small
// modules: the Output pane, a new browser pane, the active file in the Explorer, the activity bar's
// items, the theme pickers and the pane-error check.

import { registerCommands, type Command } from "../commands/registry";
import { dockApi } from "../layout/dock";
import { pickInPalette } from "../palette/state";
import { getSetting, setSetting } from "../settings/effective";
import { THEMES } from "../settings/model";
import { availableColorThemes } from "../extensions/color_theme_apply";
import { findColorTheme } from "../extensions/color_themes";
import { availableIconThemes } from "../extensions/icon_theme_apply";
import { findIconTheme } from "../extensions/icon_themes";
import { useUi } from "../ui/store";
import { setExpanded, useTree } from "../views/explorer/tree";
import { useWorkspace } from "../workspace/store";
import { openBrowser, openToolPane } from "./panes";
import { openActivityMenu } from "./SideBars";
import { simulatePaneError } from "./pane_fault";

function activeFile(): string | null {
  const panel = dockApi()?.activePanel;
  if (!panel || panel.api.component !== "editor") return null;
  const path = (panel.params as { path?: unknown } | undefined)?.path;
  return typeof path === "string" && path ? path : null;
}

// The folders between the workspace root that holds `path` and the file itself.
export function foldersToReveal(roots: readonly string[], path: string): string[] | null {
  const root = roots.filter((r) => path.startsWith(r.endsWith("/") ? r : r + "/")).sort((a, b) => b.length - a.length)[0];
  if (!root) return null;
  const folders = [root];
  const rest = path.slice(root.length).replace(/^\/+/, "").split("/");
  rest.pop();
  let at = root;
  for (const part of rest) {
    at = `${at.replace(/\/$/, "")}/${part}`;
    folders.push(at);
  }
  return folders;
}

function showActiveFileInExplorer(): void {
  const path = activeFile();
  if (!path) return;
  const folders = foldersToReveal(useWorkspace.getState().roots, path);
  useUi.setState({ sidebarVisible: true, sidebarView: "explorer", settingsOpen: false });
  if (!folders) return;
  for (const folder of folders) setExpanded(folder, true);
  useTree.setState({ selection: [path], anchor: path, lead: path });
}

// The base themes, then the colour themes of enabled extensions, which are laid over the base theme.
async function selectTheme(): Promise<void> {
  const base = getSetting<string>("workbench.theme");
  const overlay = getSetting<string>("workbench.colorTheme");
  const contributed = availableColorThemes();
  const inUse = findColorTheme(overlay, contributed);
  const chosen = await pickInPalette("Select Color Theme", [
    ...THEMES.map((t) => ({ label: t.label, description: !inUse && t.id === base ? "current" : undefined, value: `base:${t.id}` })),
    ...contributed.map((t) => ({
      label: t.label,
      description: t === inUse ? `current · ${t.extensionId}` : t.extensionId,
      value: `extension:${t.id}`,
    })),
  ]);
  if (!chosen) return;
  if (chosen.startsWith("extension:")) return void (await setSetting("user", "workbench.colorTheme", chosen.slice("extension:".length)));
  await setSetting("user", "workbench.theme", chosen.slice("base:".length));
  if (overlay) await setSetting("user", "workbench.colorTheme", "");
}

// The built-in file icons, then the icon themes of enabled extensions.
async function selectIconTheme(): Promise<void> {
  const contributed = availableIconThemes();
  const inUse = findIconTheme(getSetting<string>("workbench.iconTheme"), contributed);
  const chosen = await pickInPalette("Select File Icon Theme", [
    { label: "Built-in File Icons", description: inUse ? undefined : "current", value: "builtin" },
    ...contributed.map((t) => ({
      label: t.label,
      description: t === inUse ? `current · ${t.extensionId}` : t.extensionId,
      value: `extension:${t.id}`,
    })),
  ]);
  if (!chosen) return;
  await setSetting("user", "workbench.iconTheme", chosen.startsWith("extension:") ? chosen.slice("extension:".length) : "");
}

export function viewCommands(): Command[] {
  return [
    { id: "zolt.pane.output", title: "Open Output Pane", category: "View", run: () => openToolPane("output", "Output") },
    { id: "zolt.browser.open", title: "Open Browser Pane", category: "View", when: () => !!dockApi(), run: () => openBrowser() },
    { id: "zolt.activityBar.customize", title: "Customize Activity Bar…", category: "View", run: openActivityMenu },
    { id: "workbench.files.action.showActiveFileInExplorer", title: "Reveal Active File in Explorer View", category: "File", when: () => activeFile() !== null, run: showActiveFileInExplorer },
    { id: "workbench.action.selectTheme", title: "Color Theme", category: "Preferences", run: selectTheme },
    { id: "workbench.action.selectIconTheme", title: "File Icon Theme", category: "Preferences", run: selectIconTheme },
    { id: "zolt.developer.simulatePaneError", title: "Simulate Pane Error", category: "Developer", when: () => !!dockApi()?.activePanel, run: simulatePaneError },
  ];
}

export function registerViewCommands(): () => void {
  return registerCommands(viewCommands());
}
