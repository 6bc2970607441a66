// Pull and push of the first repository the Source Control view lists, each answered as a short notice.

import { create } from "zustand";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { gitFailureText } from "../../github/model";
import { notify } from "../../ui/notify";
import { refreshScm, useScm } from "./store";

export type SyncKind = "pull" | "push";

// The action running now, if any: one at a time.
export const useSync = create<{ running: SyncKind | null }>(() => ({ running: null }));

export function syncRepoRoot(): string | null {
  return useScm.getState().statuses[0]?.repoRoot ?? null;
}

export async function runSync(kind: SyncKind): Promise<void> {
  const repoRoot = syncRepoRoot();
  if (!repoRoot) {
    notify("info", "There is no repository to pull or push.");
    return;
  }
  if (useSync.getState().running) return;
  useSync.setState({ running: kind });
  try {
    const answer = kind === "pull" ? await api.git.git_pull({ repoRoot }) : await api.git.git_push({ repoRoot });
    notify("success", answer);
  } catch (error) {
    notify("error", `${kind === "pull" ? "Pull" : "Push"} failed: ${gitFailureText(errorMessage(error))}`);
  } finally {
    useSync.setState({ running: null });
    void refreshScm();
  }
}
