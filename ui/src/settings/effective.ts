// The effective settings (defaults, then valid user values, then allowed workspace values).
// NOTE: placeholder store until the settings model lands; `useSetting` is the contract views use.

import { create } from "zustand";

interface SettingsState {
  effective: Record<string, unknown>;
}

export const useSettingsStore = create<SettingsState>(() => ({ effective: {} }));

export function useSetting<T>(key: string, fallback: T): T {
  return useSettingsStore((state) => (state.effective[key] as T | undefined) ?? fallback);
}
