// The status bar's running tasks: the folder's and extensions' tasks that run now; a click shows them.

import { runCommand } from "../commands/registry";
import { usePaneSessions } from "../views/terminal/state";
import { runningTasksText, useExtensionTaskRuns } from "./running_tasks";
import { runningFolderTaskLabels } from "./task_commands";

export function TasksStatusItem() {
  // Text only, so that the sessions' other changes do not render the item again.
  const folder = usePaneSessions((s) => runningFolderTaskLabels(s.panes).join("\n"));
  const provided = useExtensionTaskRuns((s) => Object.values(s.labels).join("\n"));
  const labels = [folder, provided].filter(Boolean).join("\n");
  const text = runningTasksText(labels ? labels.split("\n") : []);
  if (!text) return null;
  return (
    <button className="status-item" data-status="tasks" title="Show Running Tasks" onClick={() => runCommand("workbench.action.tasks.showTasks")}>
      {text}
    </button>
  );
}
