// Reading an effective setting outside React (timers, save flows); components use `useSetting`.
import { useSettingsStore } from "../../settings/effective";

export function settingNow<T>(key: string, fallback: T): T {
  const value = useSettingsStore.getState().effective[key] as T | undefined;
  return value ?? fallback;
}
