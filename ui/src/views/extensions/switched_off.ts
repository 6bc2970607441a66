// The extensions the user switched off in Extensions (the preference "extensions.disabled"): agent
// engines as "agent:" plus the engine id, language servers as "lsp:" plus the server id.

import { create } from "zustand";
import { api } from "../../api";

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
