// The installed editor extensions as the page knows them, shared by the Extensions view and the
// extension panes; read again after every install or removal, wherever it was started.

import { create } from "zustand";
import { api } from "../../api";
import type { InstallOutcome, InstalledExtension } from "../../api/ext_install_types";
import { errorMessage } from "../../bridge";
import { readInstalled } from "../../extensions/installed_read";
import { confirm, notify } from "../../ui/notify";
import { installOutcomeMessages, sameExtension } from "./installed_model";
import { extensionsChanged, onExtensionsChanged } from "./registry_events";

interface InstalledState {
  list: InstalledExtension[];
  loaded: boolean;
  error: string | null;
  // Ids with an install or removal under way.
  busy: string[];
}

export const useInstalled = create<InstalledState>(() => ({ list: [], loaded: false, error: null, busy: [] }));

export async function loadInstalled(): Promise<void> {
  try {
    const list = await readInstalled<InstalledExtension>();
    useInstalled.setState({ list, loaded: true, error: null });
  } catch (failure) {
    useInstalled.setState({ loaded: true, error: `Could not list the installed extensions: ${errorMessage(failure)}` });
  }
}

onExtensionsChanged(() => void loadInstalled());

export function findInstalled(id: string): InstalledExtension | undefined {
  return useInstalled.getState().list.find((item) => sameExtension(item.id, id));
}

async function whileBusy<T>(id: string, work: () => Promise<T>): Promise<T> {
  useInstalled.setState((s) => ({ busy: [...s.busy, id] }));
  try {
    return await work();
  } finally {
    useInstalled.setState((s) => ({ busy: s.busy.filter((entry) => entry !== id) }));
  }
}

export async function installExtension(id: string, version: string | null = null): Promise<boolean> {
  return whileBusy(id, async () => {
    try {
      const outcome = await api.ext.ext_install<InstallOutcome>({ id, version });
      for (const { kind, message } of installOutcomeMessages(outcome)) notify(kind, message);
      return true;
    } catch (failure) {
      notify("error", `Could not install ${id}: ${errorMessage(failure)}`);
      return false;
    } finally {
      extensionsChanged();
    }
  });
}

export async function uninstallExtension(id: string, name: string): Promise<boolean> {
  if (!(await confirm("Uninstall Extension", `Uninstall ${name}?`, "Uninstall", true))) return false;
  return whileBusy(id, async () => {
    try {
      await api.ext.ext_uninstall({ id });
      notify("info", `Uninstalled ${name}.`);
      return true;
    } catch (failure) {
      notify("error", `Could not uninstall ${name}: ${errorMessage(failure)}`);
      return false;
    } finally {
      extensionsChanged();
    }
  });
}
