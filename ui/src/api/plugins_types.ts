// The plugin and skill records the back end answers (plugins_list, plugin_install, skills_list, skill_install).

export type PluginAction =
  | { type: "notify"; message: string; level: "info" | "success" | "warning" | "error" | null }
  | { type: "openPane"; pane: string }
  | { type: "openUrl"; url: string }
  | { type: "runInTerminal"; command: string; cwd: "workspace" | "plugin" | null }
  | { type: "callTool"; server: string; tool: string; arguments: Record<string, unknown> | null }
  | { type: "command"; command: string };

export interface PluginCommand {
  id: string;
  title: string;
  category: string | null;
  keybinding: string | null;
  action: PluginAction;
}

export interface PluginViewItem {
  label: string;
  description: string | null;
  command: string;
}

export interface PluginView {
  id: string;
  title: string;
  icon: string | null;
  items: PluginViewItem[];
  description: string | null;
}

export interface PluginPaneEntry {
  id: string;
  title: string;
  html: string;
}

export interface PluginManifest {
  id: string;
  name: string;
  version: string;
  publisher: string | null;
  description: string | null;
  icon: string | null;
  contributes: { commands: PluginCommand[]; views: PluginView[]; panes: PluginPaneEntry[]; skills: string | null };
}

// One folder of the plugins folder: exactly one of `manifest` and `error` is set.
export interface PluginRecord {
  id: string;
  path: string;
  manifest: PluginManifest | null;
  error: string | null;
}

export interface SkillRecord {
  name: string;
  description: string;
  source: "user" | "plugin" | "workspace";
  pluginId: string | null;
  path: string;
  dir: string;
  body: string;
  truncated: boolean;
  files: number;
}
