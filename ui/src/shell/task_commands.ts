// The Terminal menu's tasks: the folder's tasks (`.vscode/tasks.json`) run, each in a terminal of the
// bottom panel that types its command line. The file is the repository's, so its commands run only in
// a trusted folder.

import { api } from "../api";
import { errorMessage, isAppError } from "../bridge";
import { registerCommands, type Command } from "../commands/registry";
import { dockApi, findPanel, openPaneNow, removePanel } from "../layout/dock";
import { withCanvas } from "../layout/rest_of_workbench";
import { pickInPalette } from "../palette/state";
import { getSetting } from "../settings/effective";
import { notify } from "../ui/notify";
import { openFile } from "../views/editor/open_file";
import { usePaneSessions } from "../views/terminal/state";
import { firstRoot, useWorkspace } from "../workspace/store";
import { extensionTaskChoices, type ExtensionTaskChoice } from "./extension_tasks";
import { defaultTask, markDefaultBuild, parseTasks, TASKS_FILE, TASKS_TEMPLATE, type TaskDef } from "./tasks_model";

const CATEGORY = "Tasks";

// The task panes opened here, by pane id, with the task each runs.
const taskPanes = new Map<string, TaskDef>();

function tasksPath(root: string): string {
  return `${root.replace(/\/+$/, "")}/${TASKS_FILE}`;
}

async function readTasksText(root: string): Promise<string | null> {
  try {
    return (await api.fs.fs_read_text<{ content: string }>({ path: tasksPath(root) })).content;
  } catch (error) {
    if (isAppError(error) && error.kind === "NotFound") return null;
    throw new Error(`Could not read ${TASKS_FILE}: ${errorMessage(error)}`);
  }
}

async function loadTasks(): Promise<{ root: string; tasks: TaskDef[] }> {
  const root = firstRoot();
  if (!root) throw new Error("Open a folder to run its tasks.");
  if (useWorkspace.getState().trust !== "trusted") throw new Error("Tasks run only in a trusted folder: Workspace: Manage Trust decides.");
  const text = await readTasksText(root);
  if (text === null) throw new Error(`This folder has no tasks: Tasks: Configure Tasks creates ${TASKS_FILE}.`);
  const file = parseTasks(text, root);
  if (file.skipped.length) notify("warning", `Some tasks were left out: ${file.skipped.join("; ")}.`);
  if (!file.tasks.length) throw new Error(`${TASKS_FILE} defines no task that can run.`);
  return { root, tasks: file.tasks };
}

function runTask(root: string, task: TaskDef): void {
  if (!dockApi()) {
    withCanvas(() => runTask(root, task));
    return;
  }
  const shell = getSetting<string>("terminal.shell") || null;
  const title = `Task: ${task.label}`;
  const id = openPaneNow({
    type: "session",
    title,
    params: { kind: "shell", title, cwd: task.cwd ?? root, shell, task: task.line, sessionId: null },
    placement: "panel",
  });
  taskPanes.set(id, task);
}

async function pickTask(title: string, tasks: readonly TaskDef[]): Promise<TaskDef | null> {
  return pickInPalette(
    title,
    tasks.map((t) => ({ label: t.label, description: t.group ?? undefined, detail: t.line, value: t })),
  );
}

// The folder's tasks and those editor extensions provide, in one list; the folder's file is needed
// only when no extension provides a task.
async function runChosen(group: "build" | "test" | null): Promise<void> {
  const provided = (await extensionTaskChoices()).filter((t) => !group || t.group === group);
  let loaded: { root: string; tasks: TaskDef[] } | null = null;
  try {
    loaded = await loadTasks();
  } catch (error) {
    if (!provided.length) throw error;
  }
  const tasks = loaded?.tasks ?? [];
  const ready = group ? defaultTask(tasks, group) : null;
  const choices = group ? tasks.filter((t) => t.group === group) : tasks;
  if (group && !choices.length && !provided.length) throw new Error(`No ${group} task is defined in ${TASKS_FILE}.`);
  if (ready && loaded) return runTask(loaded.root, ready);
  const chosen = await pickInPalette<{ file: TaskDef } | { provided: ExtensionTaskChoice }>(group ? `Select the ${group} task to run` : "Select the task to run", [
    ...choices.map((t) => ({ label: t.label, description: t.group ?? undefined, detail: t.line, value: { file: t } })),
    ...provided.map((t) => ({ label: t.label, description: t.source, detail: t.detail ?? undefined, value: { provided: t } })),
  ]);
  if (!chosen) return;
  if ("provided" in chosen) await chosen.provided.run();
  else if (loaded) runTask(loaded.root, chosen.file);
}

// The labels of the folder's tasks whose pane still runs its shell, for the status bar.
export function runningFolderTaskLabels(sessions: Record<string, { state: string } | undefined>): string[] {
  const labels: string[] = [];
  for (const [id, task] of taskPanes) if (sessions[id]?.state === "running") labels.push(task.label);
  return labels;
}

// The task panes still open, the running ones first.
function openTaskPanes(): { id: string; task: TaskDef; running: boolean }[] {
  const sessions = usePaneSessions.getState().panes;
  const out: { id: string; task: TaskDef; running: boolean }[] = [];
  for (const [id, task] of taskPanes) {
    if (!findPanel(id)) {
      taskPanes.delete(id);
      continue;
    }
    out.push({ id, task, running: sessions[id]?.state === "running" });
  }
  return out.sort((a, b) => Number(b.running) - Number(a.running));
}

async function pickOpenTask(title: string, onlyRunning: boolean): Promise<{ id: string; task: TaskDef } | null> {
  const list = openTaskPanes().filter((t) => !onlyRunning || t.running);
  if (!list.length) {
    notify("info", onlyRunning ? "No task is running." : "No task has run in this window.");
    return null;
  }
  if (list.length === 1) return list[0];
  return pickInPalette(
    title,
    list.map((t) => ({ label: t.task.label, description: t.running ? "running" : "ended", value: t })),
  );
}

async function killPaneSession(paneId: string): Promise<void> {
  const session = usePaneSessions.getState().panes[paneId];
  if (session?.sessionId != null && session.state === "running") await api.terminal.terminal_kill({ id: session.sessionId });
}

async function showTasks(): Promise<void> {
  const chosen = await pickOpenTask("Select the task to show", false);
  if (chosen) findPanel(chosen.id)?.api.setActive();
}

async function terminateTask(): Promise<void> {
  const chosen = await pickOpenTask("Select the task to terminate", true);
  if (!chosen) return;
  await killPaneSession(chosen.id);
  notify("info", `Task "${chosen.task.label}" was terminated.`);
}

async function restartTask(): Promise<void> {
  const chosen = await pickOpenTask("Select the task to restart", false);
  if (!chosen) return;
  const root = firstRoot();
  if (!root) return;
  await killPaneSession(chosen.id);
  taskPanes.delete(chosen.id);
  removePanel(chosen.id);
  runTask(root, chosen.task);
}

// Opens the tasks file, first writing an example when the folder has none.
async function configureTasks(): Promise<void> {
  const root = firstRoot();
  if (!root) throw new Error("Open a folder to configure its tasks.");
  const path = tasksPath(root);
  if ((await readTasksText(root)) === null) {
    const folder = path.slice(0, path.lastIndexOf("/"));
    await api.fs.fs_create_dir({ path: folder }).catch(() => {});
    await api.fs.fs_write_text({ path, content: TASKS_TEMPLATE, encoding: "utf8", expectedMtimeMs: null });
  }
  openFile(path);
}

async function configureDefaultBuild(): Promise<void> {
  const root = firstRoot();
  if (!root) throw new Error("Open a folder to configure its tasks.");
  const text = await readTasksText(root);
  if (text === null) return configureTasks();
  const { tasks } = parseTasks(text, root);
  if (!tasks.length) throw new Error(`${TASKS_FILE} defines no task that can run.`);
  const chosen = await pickTask("Select the task to be the default build task", tasks);
  if (!chosen) return;
  await api.fs.fs_write_text({ path: tasksPath(root), content: markDefaultBuild(text, tasks, chosen), encoding: "utf8", expectedMtimeMs: null });
  notify("success", `"${chosen.label}" is the default build task.`);
}

const hasFolder = () => !!firstRoot();

export function taskCommands(): Command[] {
  return [
    { id: "workbench.action.tasks.runTask", title: "Run Task…", category: CATEGORY, when: hasFolder, run: () => runChosen(null) },
    { id: "workbench.action.tasks.build", title: "Run Build Task", category: CATEGORY, when: hasFolder, run: () => runChosen("build") },
    { id: "workbench.action.tasks.test", title: "Run Test Task", category: CATEGORY, when: hasFolder, run: () => runChosen("test") },
    { id: "workbench.action.tasks.showTasks", title: "Show Running Tasks", category: CATEGORY, run: showTasks },
    { id: "workbench.action.tasks.restartTask", title: "Restart Task…", category: CATEGORY, run: restartTask },
    { id: "workbench.action.tasks.terminate", title: "Terminate Task…", category: CATEGORY, run: terminateTask },
    { id: "workbench.action.tasks.configureTaskRunner", title: "Configure Tasks", category: CATEGORY, when: hasFolder, run: configureTasks },
    { id: "workbench.action.tasks.configureDefaultBuildTask", title: "Configure Default Build Task", category: CATEGORY, when: hasFolder, run: configureDefaultBuild },
  ];
}

export function registerTaskCommands(): () => void {
  return registerCommands(taskCommands());
}

