// Opening and closing the settings page (an overlay over the middle row).

import { create } from "zustand";
import { useUi } from "../ui/store";

export const useSettingsPage = create<{ tab: "settings" | "shortcuts" }>(() => ({ tab: "settings" }));

export function openSettings(tab: "settings" | "shortcuts" = "settings"): void {
  useSettingsPage.setState({ tab });
  useUi.setState({ settingsOpen: true });
}

export function closeSettings(): void {
  useUi.setState({ settingsOpen: false });
}
