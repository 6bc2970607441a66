// Installing from the registry: one extension, or several one after the other (Install All,
// Update All), reporting each step and the outcome.

import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { notify } from "../../ui/notify";
import { extensionsChanged } from "./registry_events";
import { installedIds, installSummary, type InstallOutcome } from "./registry_model";

export async function installOne(id: string, version: string | null = null): Promise<InstallOutcome> {
  try {
    const answer = await api.ext.ext_install<unknown>({ id, version });
    return { id, installed: installedIds(answer) };
  } catch (failure) {
    return { id, error: errorMessage(failure) };
  }
}

// Installs each in turn (installations are serialised by the back end anyway); `progress` hears
// "n of total" before each one. Says the outcome once at the end.
export async function installMany(
  items: { id: string; version?: string | null }[],
  progress: (done: number, total: number, id: string) => void,
): Promise<InstallOutcome[]> {
  const outcomes: InstallOutcome[] = [];
  for (const [index, item] of items.entries()) {
    progress(index, items.length, item.id);
    outcomes.push(await installOne(item.id, item.version ?? null));
  }
  progress(items.length, items.length, "");
  if (items.length) {
    const { kind, text } = installSummary(outcomes);
    notify(kind, text);
    extensionsChanged();
  }
  return outcomes;
}

// Registry icons come back as data URLs (the page may show no remote images); one request per URL.
const icons = new Map<string, Promise<string | null>>();

export function registryIcon(url: string): Promise<string | null> {
  let found = icons.get(url);
  if (!found) {
    // A failed fetch is forgotten, so the icon is asked for again the next time it shows.
    found = api.ext.ext_icon<string>({ url }).catch(() => {
      icons.delete(url);
      return null;
    });
    icons.set(url, found);
  }
  return found;
}
