// The open workspace as the page knows it: its roots and the folder's trust.
// NOTE: placeholder store until the shell lands; the fields are the contract views use.

import { create } from "zustand";

export type TrustState = "trusted" | "restricted" | "undecided";

interface WorkspaceState {
  roots: string[];
  trust: TrustState;
}

export const useWorkspace = create<WorkspaceState>(() => ({ roots: [], trust: "undecided" }));
