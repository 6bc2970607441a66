// Opening session panes on terminals that already run (they attach and replay the screen).
import { dockApi, openPaneNow, panelsOfType } from "../../layout/dock";
import { openPane } from "../../layout/open_pane";

export interface ShellParams {
  kind: "shell";
  title: string | null;
  cwd: string | null;
  shell: string | null;
  task: string | null;
  sessionId: number | null;
}

export function openSessionPane(id: number, title: string, cwd: string | null): void {
  const params: ShellParams = { kind: "shell", title, cwd, shell: null, task: null, sessionId: id };
  if (!dockApi()) {
    openPane({ type: "session", params: { ...params }, title });
    return;
  }
  const open = panelsOfType("session").find((p) => String((p.params as { sessionId?: unknown })?.sessionId) === String(id));
  if (open) open.api.setActive();
  else openPaneNow({ type: "session", params: { ...params }, title });
}
