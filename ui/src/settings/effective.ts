// The effective settings: defaults, then valid user values, then the workspace values the folder's
// trust allows. Loading, writing and the warnings about ignored workspace values live here.

import { create } from "zustand";
import { api } from "../api";
import { errorMessage, isAppError } from "../bridge";
import { notify } from "../ui/notify";
import { firstRoot, useWorkspace } from "../workspace/store";
import { validateExtensionValue, type ExtensionSettingDef } from "./extension_settings";
import { parseJsonc, setJsoncKey } from "./jsonc";
import {
  mergeSettings,
  PROGRAM_SETTINGS,
  restrictWorkspaceSettings,
  sanitizeKeybindings,
  sanitizeSettings,
  SETTING_BY_KEY,
  validateSetting,
  type Settings,
} from "./model";

export const WORKSPACE_FOLDER = ".zolt";
export const WORKSPACE_FILE = "settings.json";

interface SettingsState {
  user: Settings;
  keybindings: Record<string, string>;
  workspace: Settings;
  // Keys the built-in table does not define (editor extensions' settings), as stored.
  userOther: Settings;
  workspaceOther: Settings;
  // The settings that installed extensions declare, for the settings page and the checks of writes.
  extensionDefs: ExtensionSettingDef[];
  // The workspace file's text as last read, so edits keep its comments and unknown keys.
  workspaceText: string;
  ignored: string[];
  effective: Settings;
  untrustedAgentsDefault: "ask" | "terminal" | null;
}

export const useSettingsStore = create<SettingsState>(() => ({
  user: {},
  keybindings: {},
  workspace: {},
  userOther: {},
  workspaceOther: {},
  extensionDefs: [],
  workspaceText: "",
  ignored: [],
  effective: mergeSettings(),
  untrustedAgentsDefault: null,
}));

export function useSetting<T>(key: string, fallback?: T): T {
  return useSettingsStore((state) => (state.effective[key] as T | undefined) ?? (fallback as T));
}

export function getSetting<T>(key: string): T {
  return useSettingsStore.getState().effective[key] as T;
}

function recompute(): string[] {
  const s = useSettingsStore.getState();
  const trusted = useWorkspace.getState().trust === "trusted";
  const { allowed, ignored } = restrictWorkspaceSettings(s.workspace, trusted);
  const user = { ...s.user };
  if (s.untrustedAgentsDefault && user["agents.untrustedFolder"] === undefined) user["agents.untrustedFolder"] = s.untrustedAgentsDefault;
  useSettingsStore.setState({ effective: mergeSettings(user, allowed), ignored });
  return ignored;
}

export function setUserSettings(raw: unknown): void {
  const { valid, other } = sanitizeSettings(raw);
  const keybindings = sanitizeKeybindings((raw as Settings | null)?.keybindings);
  useSettingsStore.setState({ user: valid, userOther: other, keybindings });
  recompute();
}

export function setUntrustedAgentsDefault(value: unknown): void {
  useSettingsStore.setState({ untrustedAgentsDefault: value === "ask" || value === "terminal" ? value : null });
  recompute();
}

export async function loadUserSettings(): Promise<void> {
  setUserSettings(await api.settings.settings_get_user());
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
let lastRestricted = "";

export function restrictedWarning(keys: string[]): string {
  return `Restricted Mode: ignored ${plural(keys.length, "setting", "settings")} ${keys.join(", ")} from ${WORKSPACE_FOLDER}/${WORKSPACE_FILE}. Trust this folder to apply ${plural(keys.length, "it", "them")}.`;
}

// The folder's workspace settings file as read, before it is applied.
export interface WorkspaceSettingsRead {
  root: string | null;
  text: string;
  values: Settings;
  others: Settings;
  // Said when the read is applied: invalid keys, or a file that could not be read.
  warning: string | null;
}

// Reads ROOT's workspace settings file; never fails (a missing file is no settings).
export async function readWorkspaceSettings(root: string | null): Promise<WorkspaceSettingsRead> {
  const read: WorkspaceSettingsRead = { root, text: "", values: {}, others: {}, warning: null };
  if (!root) return read;
  try {
    const file = await api.fs.fs_read_text<{ content: string }>({ path: `${root}/${WORKSPACE_FOLDER}/${WORKSPACE_FILE}` });
    read.text = file.content;
    const parsed = parseJsonc(read.text);
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      const { valid, invalid, other } = sanitizeSettings(parsed);
      read.values = valid;
      read.others = other;
      if (invalid.length) read.warning = `Ignored invalid workspace settings: ${invalid.join(", ")}`;
    }
  } catch (error) {
    if (!(isAppError(error) && error.kind === "NotFound")) {
      read.warning = `Could not read ${WORKSPACE_FOLDER}/${WORKSPACE_FILE}: ${errorMessage(error)}`;
    }
    read.values = {};
  }
  return read;
}

// Applies a read made for the folder that is still the first root, and recomputes.
export function applyWorkspaceSettings(read: WorkspaceSettingsRead): void {
  if (firstRoot() !== read.root) return;
  if (read.warning) notify("warning", read.warning);
  useSettingsStore.setState({ workspace: read.values, workspaceOther: read.others, workspaceText: read.text });
  const ignored = recompute();
  if (!read.root) return;
  const stamp = `${read.root}\n${read.text}\n${ignored.join(",")}`;
  if (ignored.length && stamp !== lastRestricted) notify("warning", restrictedWarning(ignored), 8000);
  lastRestricted = ignored.length ? stamp : "";
}

// Reads the first root's workspace settings and recomputes; also after a trust change or a file change.
export async function loadWorkspaceSettings(): Promise<void> {
  applyWorkspaceSettings(await readWorkspaceSettings(firstRoot()));
}

export function recomputeSettings(): void {
  recompute();
}

export function setExtensionSettingDefs(extensionDefs: ExtensionSettingDef[]): void {
  useSettingsStore.setState({ extensionDefs });
}

export function extensionSettingDef(key: string): ExtensionSettingDef | undefined {
  return useSettingsStore.getState().extensionDefs.find((d) => d.key === key);
}

// The value when it meets the definition of a built-in or an extension's setting; undefined for a
// value that fails it or a key nothing defines.
export function checkSettingValue(key: string, value: unknown): unknown {
  if (SETTING_BY_KEY.has(key)) return validateSetting(key, value);
  const def = extensionSettingDef(key);
  return def ? validateExtensionValue(def.spec, value) : undefined;
}

// Which of the two maps of a scope holds `key`.
const builtIn = (key: string) => SETTING_BY_KEY.has(key);

function without(map: Settings, key: string, value: unknown): Settings {
  const next = { ...map };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

// Writes one setting in a scope; no value resets it to the default.
export async function setSetting(scope: "user" | "workspace", key: string, value?: unknown): Promise<boolean> {
  if (value !== undefined && checkSettingValue(key, value) === undefined) {
    notify("error", `Invalid value for ${key}`);
    return false;
  }
  try {
    if (scope === "user") {
      await api.settings.settings_set_user({ key, value: value ?? null });
      useSettingsStore.setState((s) => (builtIn(key) ? { user: without(s.user, key, value) } : { userOther: without(s.userOther, key, value) }));
      recompute();
      return true;
    }
    const root = firstRoot();
    if (!root) {
      notify("error", "Open a folder to change workspace settings.");
      return false;
    }
    await api.fs.fs_create_dir({ path: `${root}/${WORKSPACE_FOLDER}` }).catch((error: unknown) => {
      if (!(isAppError(error) && error.kind === "AlreadyExists")) throw error;
    });
    const path = `${root}/${WORKSPACE_FOLDER}/${WORKSPACE_FILE}`;
    // Edit the file as it is on disk now, so a change made by hand meanwhile is not lost.
    let current = "";
    try {
      current = (await api.fs.fs_read_text<{ content: string }>({ path })).content;
    } catch (error) {
      if (!(isAppError(error) && error.kind === "NotFound")) throw error;
    }
    const next = setJsoncKey(current, key, value);
    await api.fs.fs_write_text({ path, content: next, encoding: "utf8", expectedMtimeMs: null });
    useSettingsStore.setState((s) =>
      builtIn(key)
        ? { workspace: without(s.workspace, key, value), workspaceText: next }
        : { workspaceOther: without(s.workspaceOther, key, value), workspaceText: next },
    );
    recompute();
    if (PROGRAM_SETTINGS.includes(key) && useWorkspace.getState().trust !== "trusted" && value !== undefined) {
      notify("warning", `Saved ${key} in ${WORKSPACE_FOLDER}/${WORKSPACE_FILE}; it applies once this folder is trusted (Restricted Mode).`);
    }
    return true;
  } catch (error) {
    notify("error", `Could not save setting: ${errorMessage(error)}`);
    return false;
  }
}

export async function setKeybinding(command: string, chord?: string): Promise<void> {
  const keybindings = { ...useSettingsStore.getState().keybindings };
  if (chord === undefined) delete keybindings[command];
  else keybindings[command] = chord;
  try {
    await api.settings.settings_set_user({ key: "keybindings", value: keybindings });
    useSettingsStore.setState({ keybindings });
  } catch (error) {
    notify("error", `Could not save setting: ${errorMessage(error)}`);
  }
}
