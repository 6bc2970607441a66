// The open workspace as the page knows it: its roots, its name and the folder's trust.

import { create } from "zustand";

export type TrustState = "trusted" | "restricted" | "undecided";

export interface WorkspaceState {
  roots: string[];
  name: string;
  trust: TrustState;
  // True while a folder is being opened or closed (nothing is saved meanwhile).
  switching: boolean;
  // Folders whose "restricted" notice the user hid in this page.
  trustBannerHidden: string[];
}

export const useWorkspace = create<WorkspaceState>(() => ({
  roots: [],
  name: "",
  trust: "undecided",
  switching: false,
  trustBannerHidden: [],
}));

export function firstRoot(): string | null {
  return useWorkspace.getState().roots[0] ?? null;
}

export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed.slice(trimmed.lastIndexOf("/") + 1) || trimmed || "/";
}
