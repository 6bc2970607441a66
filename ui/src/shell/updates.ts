// The self-updater as the page shows it: the status from the back end (read at start, then every
// "update-changed"), the status-bar text, the Manage menu's entry and the announcement of a ready release.

import { create } from "zustand";
import { api, type UpdateStatus } from "../api";
import { bridgePresent, errorMessage, listen } from "../bridge";
import { type MenuItem } from "../ui/menu";
import { notify } from "../ui/notify";

interface UpdatesState {
  status: UpdateStatus;
  // Versions the user has been told about; a version already ready at start counts as told.
  announced: string[];
}

export const useUpdates = create<UpdatesState>(() => ({ status: { state: "idle" }, announced: [] }));

// What the status bar shows, or nothing.
export function updateStatusText(status: UpdateStatus): string | null {
  if (status.state === "downloading") {
    const percent = status.total ? Math.min(100, Math.floor((status.received / status.total) * 100)) : 0;
    return `Updating ${percent}%`;
  }
  if (status.state === "ready") return `Restart to update to ${status.version}`;
  return null;
}

// The Manage menu's update entry, unless updates are off.
export function updateMenuLabel(status: UpdateStatus): string | null {
  if (status.state === "off") return null;
  if (status.state === "ready") return `Restart to Update (${status.version})`;
  return "Check for Updates…";
}

export function applyUpdateStatus(status: UpdateStatus, atStart = false): void {
  const { announced } = useUpdates.getState();
  if (status.state === "ready" && !announced.includes(status.version)) {
    useUpdates.setState({ announced: [...announced, status.version] });
    if (!atStart) notify("info", `ZOLTMIRVA ${status.version} is ready. Restart to Update installs it (status bar or palette).`, 10000);
  }
  useUpdates.setState({ status });
}

let started = false;

export function startUpdates(): void {
  if (started || !bridgePresent()) return;
  started = true;
  void listen<UpdateStatus>("update-changed", (status) => applyUpdateStatus(status)).catch(() => {});
  void api.update.update_status().then(
    (status) => applyUpdateStatus(status, true),
    () => {},
  );
}

export async function checkForUpdates(): Promise<void> {
  try {
    const status = await api.update.update_check();
    applyUpdateStatus(status);
    if (status.state === "upToDate") notify("info", "ZOLTMIRVA is up to date.");
    else if (status.state === "failed") notify("error", status.message);
  } catch (error) {
    notify("error", errorMessage(error));
  }
}

export async function installUpdate(): Promise<void> {
  try {
    await api.update.update_install();
  } catch (error) {
    notify("error", errorMessage(error));
  }
}

// The Manage menu's last group: nothing while updates are off.
export function updateMenuItems(): MenuItem[] {
  const label = updateMenuLabel(useUpdates.getState().status);
  return label ? [{}, { label, run: runUpdateAction }] : [];
}

// The Manage menu's and the status bar's action: install what is ready, else look for it.
export function runUpdateAction(): void {
  if (useUpdates.getState().status.state === "ready") void installUpdate();
  else void checkForUpdates();
}
