// Opening shell terminals in session panes.
import { openPane, type Placement } from "../../layout/open_pane";

export interface ShellParams {
  kind: "shell";
  title: string | null;
  cwd: string | null;
  shell: string | null;
  task: string | null;
  sessionId: number | null;
}

export function newTerminal(cwd: string | null = null, options: { shell?: string | null; task?: string | null; placement?: Placement } = {}): void {
  const params: ShellParams = {
    kind: "shell",
    title: null,
    cwd,
    shell: options.shell ?? null,
    task: options.task ?? null,
    sessionId: null,
  };
  openPane({ type: "session", params: { ...params }, title: "Terminal", placement: options.placement });
}

// Opens a pane on a terminal that already runs (it attaches and replays the screen).
export function openSessionPane(id: number, title: string, cwd: string | null): void {
  const params: ShellParams = { kind: "shell", title, cwd, shell: null, task: null, sessionId: id };
  openPane({ type: "session", params: { ...params }, title, reuseKey: `session:${id}` });
}

// The tab title of a shell: its file name without ".exe", else "Terminal".
export function shellTitle(shell: string | null | undefined): string {
  if (!shell) return "Terminal";
  const name = shell.trim().split(/[\\/]/).pop() ?? "";
  const bare = name.toLowerCase().endsWith(".exe") ? name.slice(0, -4) : name;
  return bare || "Terminal";
}
