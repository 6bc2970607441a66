// What colour themes and file icon themes share: finding the theme a setting names, and applying it again
// whenever the setting or the installed extensions change.

import { loadInstalled, useInstalled } from "../exthost/installed";
import { useSettingsStore } from "../settings/effective";
import { onExtensionsChanged } from "../views/extensions/registry_events";
import { useExtensions } from "../views/extensions/switched_off";

// The theme a setting names: an exact id or label first, then one that differs only in case.
export function findNamedTheme<T extends { id: string; label: string }>(setting: unknown, themes: readonly T[]): T | null {
  if (typeof setting !== "string" || !setting.trim()) return null;
  const wanted = setting.trim();
  const exact = themes.find((t) => t.id === wanted || t.label === wanted);
  if (exact) return exact;
  const lowered = wanted.toLowerCase();
  return themes.find((t) => t.id.toLowerCase() === lowered || t.label.toLowerCase() === lowered) ?? null;
}

// Calls `refresh` once the installed list is known, and again on each change of the setting `key`, of
// the installed extensions or of which are switched off.
export function watchThemeSetting(key: string, refresh: () => Promise<void>): void {
  const again = () => void refresh();
  useSettingsStore.subscribe((state, previous) => {
    if (state.effective[key] !== previous.effective[key]) again();
  });
  useInstalled.subscribe(again);
  useExtensions.subscribe(again);
  onExtensionsChanged(() => void loadInstalled());
  if (useInstalled.getState().loaded) again();
  else void loadInstalled();
}
