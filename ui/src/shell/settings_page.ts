// Opening and closing the settings page (an overlay over the middle row).

import { create } from "zustand";
import { useUi } from "../ui/store";

// `query` is the search the page opens with ("@ext:<id>" from an extension's page).
export const useSettingsPage = create<{ tab: "settings" | "shortcuts"; query: string }>(() => ({ tab: "settings", query: "" }));

export function openSettings(tab: "settings" | "shortcuts" = "settings", query = ""): void {
  useSettingsPage.setState({ tab, query });
  useUi.setState({ settingsOpen: true });
}

export function closeSettings(): void {
  useUi.setState({ settingsOpen: false });
}
