// The settings editor extensions read through `getConfiguration`: what the host is given at start and
// after every change ("config.update", 50 ms after the last one), and the host's own writes
// ("workspace.updateConfiguration") into the user settings or the folder's .vscode/settings.json.

import { api } from "../api";
import { isAppError } from "../bridge";
import { extensionSettingDefs } from "../settings/extension_settings";
import { loadUserSettings, setExtensionSettingDefs, useSettingsStore } from "../settings/effective";
import { parseJsonc, setJsoncKey } from "../settings/jsonc";
import { SETTING_BY_KEY, type Settings } from "../settings/model";
import { onFsChanged } from "../views/common/fs_events";
import { useWorkspace } from "../workspace/store";
import type { ExtHostConnection } from "./connection";
import { useInstalled } from "./installed";

export interface ExtensionConfig {
  user: Settings;
  workspace: Settings;
}

export const CONFIG_DELAY_MS = 50;
export const NO_FOLDER_MESSAGE = "Open a folder to change workspace settings.";
// VS Code's ConfigurationTarget: 1 is the user's settings; 2 (workspace) and 3 (folder) both go to
// the first root's .vscode/settings.json.
export const USER_TARGET = 1;

const isObject = (value: unknown): value is Settings => !!value && typeof value === "object" && !Array.isArray(value);

// Reads a file's text; null when it does not exist. Other failures count as an empty file.
export type ReadText = (path: string) => Promise<string | null>;

// The workspace layer: for each root in order, .vscode/settings.json then .zolt/settings.json, later
// keys winning. A missing file, one that is not JSON or not an object counts as empty.
export async function workspaceLayers(roots: readonly string[], read: ReadText): Promise<Settings> {
  const merged: Settings = {};
  for (const root of roots) {
    for (const folder of [".vscode", ".zolt"]) {
      const text = await read(`${root}/${folder}/settings.json`).catch(() => null);
      if (text === null) continue;
      let parsed: unknown;
      try {
        parsed = parseJsonc(text);
      } catch {
        continue;
      }
      if (isObject(parsed)) Object.assign(merged, parsed);
    }
  }
  return merged;
}

const readText: ReadText = async (path) => {
  try {
    return (await api.fs.fs_read_text<{ content: string }>({ path })).content;
  } catch (error) {
    if (isAppError(error) && error.kind === "NotFound") return null;
    throw error;
  }
};

// The user's settings (built-in and extensions' keys, without the key chords) and, in a trusted
// folder, the workspace layer.
export async function settingsForExtensions(): Promise<ExtensionConfig> {
  const { user, userOther } = useSettingsStore.getState();
  const { roots, trust } = useWorkspace.getState();
  const workspace = trust === "trusted" ? await workspaceLayers(roots, readText) : {};
  return { user: { ...user, ...userOther }, workspace };
}

// The object kept under a language key such as "[python]" with `key` set or removed; null once empty.
export function languageObject(current: unknown, key: string, value: unknown): Settings | null {
  const next: Settings = isObject(current) ? { ...current } : {};
  if (value === null || value === undefined) delete next[key];
  else next[key] = value;
  return Object.keys(next).length ? next : null;
}

export interface UpdateDeps {
  userValue(key: string): unknown;
  setUser(key: string, value: unknown): Promise<unknown>;
  reloadUser(): Promise<unknown>;
  firstRoot(): string | null;
  read: ReadText;
  createDir(path: string): Promise<unknown>;
  write(path: string, content: string): Promise<unknown>;
  configChanged(): void;
}

// "workspace.updateConfiguration" (key, value, target, language): null removes the value.
export async function updateConfiguration(args: unknown[], deps: UpdateDeps): Promise<null> {
  const [rawKey, rawValue, target, language] = args;
  const key = String(rawKey ?? "");
  if (!key) throw new Error("a setting needs a key");
  const value = rawValue === undefined ? null : rawValue;
  const languageKey = typeof language === "string" && language ? `[${language}]` : null;
  if (target === USER_TARGET || target === true) {
    if (languageKey) await deps.setUser(languageKey, languageObject(deps.userValue(languageKey), key, value));
    else await deps.setUser(key, value);
    await deps.reloadUser();
    deps.configChanged();
    return null;
  }
  const root = deps.firstRoot();
  if (!root) throw new Error(NO_FOLDER_MESSAGE);
  const folder = `${root}/.vscode`;
  const path = `${folder}/settings.json`;
  let text = await deps.read(path);
  if (text === null) {
    await deps.createDir(folder).catch((error: unknown) => {
      if (!(isAppError(error) && error.kind === "AlreadyExists")) throw error;
    });
    text = "";
  }
  let next: string;
  if (languageKey) {
    const parsed = text.trim() ? parseJsonc(text) : {};
    const current = isObject(parsed) ? parsed[languageKey] : undefined;
    next = setJsoncKey(text, languageKey, languageObject(current, key, value) ?? undefined);
  } else {
    next = setJsoncKey(text, key, value === null ? undefined : value);
  }
  await deps.write(path, next);
  deps.configChanged();
  return null;
}

export type HostAccess = () => { current: ExtHostConnection | null; notify(method: string, args: unknown[]): void };

let sendTimer: ReturnType<typeof setTimeout> | null = null;

// Sends the settings to a running host once changes have settled for 50 ms.
export function scheduleConfigUpdate(host: HostAccess): void {
  if (sendTimer) clearTimeout(sendTimer);
  sendTimer = setTimeout(() => {
    sendTimer = null;
    if (!host().current) return;
    void settingsForExtensions().then((config) => host().notify("config.update", [config]));
  }, CONFIG_DELAY_MS);
}

export function installConfigHandlers(connection: ExtHostConnection, host: HostAccess): void {
  const deps: UpdateDeps = {
    userValue: (key) => useSettingsStore.getState().userOther[key],
    setUser: (key, value) => api.settings.settings_set_user({ key, value }),
    reloadUser: () => loadUserSettings(),
    firstRoot: () => useWorkspace.getState().roots[0] ?? null,
    read: readText,
    createDir: (path) => api.fs.fs_create_dir({ path }),
    write: (path, content) => api.fs.fs_write_text({ path, content, encoding: "utf8", expectedMtimeMs: null }),
    configChanged: () => scheduleConfigUpdate(host),
  };
  connection.onRequest("workspace.updateConfiguration", (args) => updateConfiguration(args, deps));
}

// Whether a change the watcher reports may have touched a settings file extensions read: the file
// itself, or a folder that holds it (a removed or renamed ".vscode").
export function touchesWorkspaceConfig(paths: readonly string[], roots: readonly string[]): boolean {
  const files = roots.flatMap((root) => [`${root}/.vscode/settings.json`, `${root}/.zolt/settings.json`]);
  return paths.some((path) => files.some((file) => file === path || file.startsWith(`${path}/`)));
}

// The settings page learns the installed extensions' settings; the host learns every settings change,
// also an edit of a folder's settings file made outside the settings page.
let following = false;
export function followExtensionSettings(host: HostAccess): void {
  if (following) return;
  following = true;
  const defsOf = () => extensionSettingDefs(useInstalled.getState().list, (key) => SETTING_BY_KEY.has(key));
  setExtensionSettingDefs(defsOf());
  let list = useInstalled.getState().list;
  useInstalled.subscribe((state) => {
    if (state.list === list) return;
    list = state.list;
    setExtensionSettingDefs(defsOf());
  });
  let seen = useSettingsStore.getState();
  useSettingsStore.subscribe((state) => {
    const changed = state.user !== seen.user || state.userOther !== seen.userOther || state.workspace !== seen.workspace || state.workspaceOther !== seen.workspaceOther;
    seen = state;
    if (changed) scheduleConfigUpdate(host);
  });
  onFsChanged((change) => {
    if (change.overflow || touchesWorkspaceConfig(change.paths, useWorkspace.getState().roots)) scheduleConfigUpdate(host);
  });
}
