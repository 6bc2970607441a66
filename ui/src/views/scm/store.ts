// The Source Control view's state: the status of each repository, the recent commits and why git
// could not answer. One refresh runs at a time; a request during one runs once more afterwards.

import { create } from "zustand";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { useGitStatus } from "../../shell/git_status";
import { isTrustRefusal, type LogEntry, type RepoStatus } from "./model";

export interface ScmState {
  // False until the first answer arrived.
  loaded: boolean;
  statuses: RepoStatus[];
  log: LogEntry[];
  // Git refused to run because the folder is not trusted.
  untrusted: boolean;
  // Any other failure of the status query.
  error: string | null;
}

export const useScm = create<ScmState>(() => ({
  loaded: false,
  statuses: [],
  log: [],
  untrusted: false,
  error: null,
}));

let running: Promise<void> | null = null;
let again = false;

async function readOnce(): Promise<void> {
  try {
    const statuses = await api.git.git_status<RepoStatus[]>();
    let log: LogEntry[] = [];
    if (statuses.length > 0) {
      // The history is that of the first root's repository; a first root outside any repository has none.
      log = await api.git.git_log<LogEntry[]>({ limit: 50 }).catch(() => []);
    }
    useScm.setState({
      loaded: true,
      statuses,
      log,
      untrusted: false,
      error: null,
    });
    // The activity-bar badge and the status bar follow at once (after a commit, say).
    useGitStatus.setState({ repos: statuses });
  } catch (error) {
    const untrusted = isTrustRefusal(error);
    useScm.setState({
      loaded: true,
      statuses: [],
      log: [],
      untrusted,
      error: untrusted ? null : errorMessage(error),
    });
  }
}

export function refreshScm(): Promise<void> {
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    do {
      again = false;
      await readOnce();
    } while (again);
  })().finally(() => {
    running = null;
  });
  return running;
}

export function clearScm(): void {
  useScm.setState({ loaded: false, statuses: [], log: [], untrusted: false, error: null });
}

// How many shown Source Control views want to follow file changes.
let watchers = 0;

export function watchScm(): () => void {
  watchers += 1;
  return () => {
    watchers -= 1;
  };
}

export function scmWatched(): boolean {
  return watchers > 0;
}
