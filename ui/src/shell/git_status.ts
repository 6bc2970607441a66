// The first repository's branch and change count for the status bar and the Source Control badge.
// One refresh at a time; one asked for meanwhile runs once more afterwards.

import { create } from "zustand";
import { api } from "../api";
import { firstRoot } from "../workspace/store";

export interface RepoStatus {
  repoRoot: string | null;
  branch: string | null;
  detached: boolean;
  headOid: string | null;
  ahead: number;
  behind: number;
  files: unknown[];
}

export const useGitStatus = create<{ repos: RepoStatus[] }>(() => ({ repos: [] }));

let running = false;
let again = false;
let timer: ReturnType<typeof setTimeout> | null = null;

export async function refreshGitStatus(): Promise<void> {
  if (running) {
    again = true;
    return;
  }
  running = true;
  try {
    do {
      again = false;
      const root = firstRoot();
      if (!root) {
        useGitStatus.setState({ repos: [] });
        continue;
      }
      const repos = await api.git.git_status<RepoStatus[]>().catch(() => []);
      if (firstRoot() === root) useGitStatus.setState({ repos: Array.isArray(repos) ? repos : [] });
    } while (again);
  } finally {
    running = false;
  }
}

export function refreshGitStatusSoon(delayMs = 300): void {
  if (timer) clearTimeout(timer);
  timer = setTimeout(() => void refreshGitStatus(), delayMs);
}

export function branchText(repo: RepoStatus | undefined): string {
  if (!repo) return "—";
  if (repo.detached) return `(${(repo.headOid ?? "").slice(0, 7)})`;
  return repo.branch ?? "—";
}
