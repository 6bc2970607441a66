// The tasks running now, for the status bar: the folder's tasks (a task pane whose shell runs) and the
// runs of tasks editor extensions provide (from their start to their end).

import { create } from "zustand";

export const useExtensionTaskRuns = create<{ labels: Record<string, string> }>(() => ({ labels: {} }));

export function extensionTaskStarted(runId: string, label: string): void {
  useExtensionTaskRuns.setState((s) => ({ labels: { ...s.labels, [runId]: label } }));
}

export function extensionTaskEnded(runId: string): void {
  useExtensionTaskRuns.setState((s) => {
    if (!(runId in s.labels)) return s;
    const labels = { ...s.labels };
    delete labels[runId];
    return { labels };
  });
}

// "Running task: build", or the count when several run; null when none does.
export function runningTasksText(labels: readonly string[]): string | null {
  if (!labels.length) return null;
  return labels.length === 1 ? `Running task: ${labels[0]}` : `Running tasks: ${labels.length}`;
}
