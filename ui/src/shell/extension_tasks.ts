// The tasks editor extensions provide, as the Run Task list offers them. Only while the extension host
// runs; a host that cannot answer offers none rather than stopping the list.

import { useExtHost } from "../exthost/store";
import type { TaskRecord } from "../exthost/tasks";
import { notify } from "../ui/notify";

export interface ExtensionTaskChoice {
  label: string;
  source: string;
  detail: string | null;
  group: string | null;
  run(): Promise<void>;
}

export async function extensionTaskChoices(): Promise<ExtensionTaskChoice[]> {
  if (useExtHost.getState().state !== "running") return [];
  // The extension host's task code comes with the host's views, after the start; a running host has it.
  const { providedTasks, taskRunner } = await import("../exthost/tasks");
  let tasks: TaskRecord[];
  try {
    tasks = await providedTasks(null);
  } catch {
    return [];
  }
  return tasks.map((task) => ({
    label: task.label,
    source: task.source || task.type,
    detail: task.detail,
    group: task.group,
    run: async () => {
      try {
        await taskRunner.execute(task);
      } catch (error) {
        notify("error", `Could not run the task "${task.label}": ${error instanceof Error ? error.message : String(error)}`);
      }
    },
  }));
}
