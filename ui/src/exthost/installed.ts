// The installed editor extensions as the extension host and the side bar need them: id, folder and
// manifest, without those switched off in Extensions.

import { create } from "zustand";
import { readInstalled } from "../extensions/installed_read";
import { isDisabled } from "../views/extensions/switched_off";
import type { ExtensionRecord } from "./host";

export interface InstalledExtension extends ExtensionRecord {
  displayName?: string;
  icon?: string | null;
}

export const useInstalled = create<{ list: InstalledExtension[]; loaded: boolean }>(() => ({ list: [], loaded: false }));

export const switchedOff = (id: string) => isDisabled(id) || isDisabled(id.toLowerCase());

export async function loadInstalled(): Promise<InstalledExtension[]> {
  const answer = await readInstalled<InstalledExtension>().catch(() => []);
  const list = (Array.isArray(answer) ? answer : []).filter(
    (e) => e && typeof e.id === "string" && e.manifest && typeof e.manifest === "object",
  );
  useInstalled.setState({ list, loaded: true });
  return list;
}

export function enabledExtensions(list = useInstalled.getState().list): ExtensionRecord[] {
  return list.filter((e) => !switchedOff(e.id)).map((e) => ({ id: e.id, dir: e.dir, manifest: e.manifest }));
}

// The title of a command an extension contributes, from its manifest ("Category: Title" when it has one).
export function contributedCommandTitle(id: string, list = useInstalled.getState().list): string | null {
  for (const extension of list) {
    const commands = (extension.manifest as { contributes?: { commands?: unknown } }).contributes?.commands;
    if (!Array.isArray(commands)) continue;
    for (const command of commands) {
      if (command && command.command === id && typeof command.title === "string") {
        return typeof command.category === "string" ? `${command.category}: ${command.title}` : command.title;
      }
    }
  }
  return null;
}
