// Tasks of a folder as its `.vscode/tasks.json` describes them: reading the file (JSON with comments),
// the command line each task types into its terminal, and which task Build and Test mean.

import { applyEdits, modify } from "jsonc-parser";
import { parseJsonc } from "../settings/jsonc";

export const TASKS_FILE = ".vscode/tasks.json";

export interface TaskDef {
  label: string;
  // The line typed into the task's shell.
  line: string;
  cwd: string | null;
  group: "build" | "test" | null;
  isDefault: boolean;
  // Where the task sits in the file's "tasks" array (for marking the default build task).
  index: number;
}

export interface TaskFile {
  tasks: TaskDef[];
  // Tasks left out, each with why.
  skipped: string[];
}

type Arg = string | { value?: unknown };

// Quotes a word for a POSIX shell unless it is plainly safe as it stands.
export function shellQuote(word: string): string {
  if (word !== "" && /^[A-Za-z0-9_@%+=:,./-]+$/.test(word)) return word;
  return `'${word.replace(/'/g, `'\\''`)}'`;
}

function substitute(text: string, root: string): string {
  const base = root.replace(/\/+$/, "");
  return text.replace(/\$\{workspaceFolder\}|\$\{workspaceRoot\}/g, base).replace(/\$\{workspaceFolderBasename\}/g, base.slice(base.lastIndexOf("/") + 1));
}

function argText(arg: Arg): string | null {
  if (typeof arg === "string") return arg;
  if (arg && typeof arg === "object" && typeof arg.value === "string") return arg.value;
  return null;
}

function groupOf(value: unknown): { group: "build" | "test" | null; isDefault: boolean } {
  const kind = typeof value === "string" ? value : value && typeof value === "object" ? (value as { kind?: unknown }).kind : null;
  const isDefault = !!value && typeof value === "object" && (value as { isDefault?: unknown }).isDefault === true;
  return { group: kind === "build" || kind === "test" ? kind : null, isDefault };
}

// Reads the file's text; a text that is not JSON, or has no "tasks" list, is an error.
export function parseTasks(text: string, root: string): TaskFile {
  const parsed = parseJsonc(text);
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) throw new Error(`${TASKS_FILE} does not hold a JSON object`);
  const list = (parsed as { tasks?: unknown }).tasks;
  if (!Array.isArray(list)) throw new Error(`${TASKS_FILE} has no "tasks" list`);
  const tasks: TaskDef[] = [];
  const skipped: string[] = [];
  list.forEach((raw, index) => {
    if (!raw || typeof raw !== "object") return skipped.push(`entry ${index + 1} is not a task`);
    const own = raw as Record<string, unknown>;
    // The Linux variant's fields take the place of the general ones.
    const linux = own.linux && typeof own.linux === "object" ? (own.linux as Record<string, unknown>) : {};
    const task = { ...own, ...linux };
    const label = typeof task.label === "string" && task.label.trim() ? task.label : typeof task.taskName === "string" ? task.taskName : null;
    if (!label) return skipped.push(`entry ${index + 1} has no label`);
    const command = typeof task.command === "string" ? task.command.trim() : "";
    if (!command) return skipped.push(`"${label}" has no command`);
    const args = Array.isArray(task.args) ? (task.args as Arg[]).map(argText) : [];
    if (args.some((a) => a === null)) return skipped.push(`"${label}" has an argument that is not text`);
    const type = task.type === "process" ? "process" : "shell";
    // A shell task's command is a command line of its own; its arguments, and a process's command, are words.
    const head = type === "shell" ? substitute(command, root) : shellQuote(substitute(command, root));
    const line = [head, ...(args as string[]).map((a) => shellQuote(substitute(a, root)))].join(" ");
    const options = task.options && typeof task.options === "object" ? (task.options as { cwd?: unknown }) : {};
    const cwd = typeof options.cwd === "string" ? substitute(options.cwd, root) : null;
    tasks.push({ label, line, cwd, ...groupOf(task.group), index });
  });
  return { tasks, skipped };
}

// The task Build or Test runs straight away: the group's default, else its only task. Null when the
// user has to choose (none or several).
export function defaultTask(tasks: readonly TaskDef[], group: "build" | "test"): TaskDef | null {
  const inGroup = tasks.filter((t) => t.group === group);
  return inGroup.find((t) => t.isDefault) ?? (inGroup.length === 1 ? inGroup[0] : null);
}

// The file's text with `chosen` as the one default build task; comments and other fields stay.
export function markDefaultBuild(text: string, tasks: readonly TaskDef[], chosen: TaskDef): string {
  const formatting = { formattingOptions: { insertSpaces: true, tabSize: 2, eol: "\n" } };
  let out = text;
  for (const task of tasks) {
    const value = task.index === chosen.index ? { kind: "build", isDefault: true } : task.group === "build" ? "build" : undefined;
    if (value === undefined) continue;
    out = applyEdits(out, modify(out, ["tasks", task.index, "group"], value, formatting));
  }
  return out;
}

export const TASKS_TEMPLATE = `{
  // Tasks run in a terminal of the bottom panel: Terminal > Run Task…, Run Build Task, Run Test Task.
  "version": "2.0.0",
  "tasks": [
    {
      "label": "build",
      "type": "shell",
      "command": "make",
      "group": { "kind": "build", "isDefault": true }
    },
    {
      "label": "test",
      "type": "shell",
      "command": "make test",
      "group": "test"
    }
  ]
}
`;
