// Opening session panes on terminals that already run (they attach and replay the screen).
import { dockApi, openPaneNow, panelsOfType } from "../../layout/dock";
import { openPane } from "../../layout/open_pane";

export interface ShellParams {
  kind: "shell" | "agent";
  title: string | null;
  cwd: string | null;
  shell: string | null;
  task: string | null;
  sessionId: number | null;
  // Agent panes only: the engine and what agent_launch is asked for.
  agentId?: string | null;
  launch?: boolean;
  resume?: boolean;
  profileId?: number | null;
  mode?: string | null;
  effort?: string | null;
  model?: string | null;
  conversationId?: string | null;
  fork?: boolean;
  worktreeId?: string | null;
  view?: "chat" | "terminal";
  // Chat panes only: when the pane's session started, so that a later session that happens to get
  // the same number (after a restart) is not taken for it.
  chatStartedMs?: number | null;
}

// A pane on a running terminal attaches to it; an agent's terminal keeps the agent pane's look.
export function openSessionPane(id: number, title: string, cwd: string | null, agentId: string | null = null): void {
  const params: ShellParams = agentId
    ? { kind: "agent", title, cwd, shell: null, task: null, sessionId: id, agentId, launch: false, view: "terminal" }
    : { kind: "shell", title, cwd, shell: null, task: null, sessionId: id };
  if (!dockApi()) {
    openPane({ type: "session", params: { ...params }, title });
    return;
  }
  const open = panelsOfType("session").find((p) => String((p.params as { sessionId?: unknown })?.sessionId) === String(id));
  if (open) open.api.setActive();
  else openPaneNow({ type: "session", params: { ...params }, title });
}
