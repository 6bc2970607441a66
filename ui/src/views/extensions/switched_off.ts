// The extensions the user switched off in Extensions (the preference "extensions.disabled"): agent
// engines as "agent:" plus the engine id, language servers as "lsp:" plus the server id.

import { create } from "zustand";
import { api } from "../../api";
import { errorMessage } from "../../bridge";

export const DISABLED_PREF = "extensions.disabled";

export const agentExtensionId = (id: string) => `agent:${id}`;
export const serverExtensionId = (id: string) => `lsp:${id}`;

export const useExtensions = create<{ disabled: string[]; loaded: boolean }>(() => ({ disabled: [], loaded: false }));

export function readDisabled(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

export async function loadExtensions(): Promise<void> {
  const value = await api.prefs.prefs_get({ key: DISABLED_PREF }).catch(() => null);
  useExtensions.setState({ disabled: readDisabled(value), loaded: true });
}

export function isDisabled(extensionId: string): boolean {
  return useExtensions.getState().disabled.includes(extensionId);
}

// Switches one extension on or off at once and saves the list; a failed save puts the switch back.
export async function setExtensionDisabled(
  extensionId: string,
  disabled: boolean,
  save: (list: string[]) => Promise<unknown> = (list) => api.prefs.prefs_set({ key: DISABLED_PREF, value: list }),
): Promise<string | null> {
  const before = useExtensions.getState().disabled;
  const next = disabled ? [...before.filter((id) => id !== extensionId), extensionId] : before.filter((id) => id !== extensionId);
  useExtensions.setState({ disabled: next });
  try {
    await save(next);
    return null;
  } catch (error) {
    useExtensions.setState({ disabled: before });
    return `Could not save: ${errorMessage(error)}`;
  }
}
