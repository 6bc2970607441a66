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

// A pane on a running terminal attaches to it; an agent's terminal keeps the agent pane's look. A chat
// session (transport "chat") opens in the chat view, which attaches to it and replays its events.
export function openSessionPane(
  id: number,
  title: string,
  cwd: string | null,
  agentId: string | null = null,
  chat: { startedMs?: number | null } | null = null,
): void {
  const params: ShellParams = chat
    ? { kind: "agent", title, cwd, shell: null, task: null, sessionId: id, agentId, launch: false, view: "chat", chatStartedMs: chat.startedMs ?? null }
    : agentId
      ? { kind: "agent", title, cwd, shell: null, task: null, sessionId: id, agentId, launch: false, view: "terminal" }
      : { kind: "shell", title, cwd, shell: null, task: null, sessionId: id };
  if (!dockApi()) {
    openPane({ type: "session", params: { ...params }, title });
    return;
  }
  const open = panelsOfType("session").find((p) => String((p.params as { sessionId?: unknown })?.sessionId) === String(id) && ((p.params as { view?: unknown })?.view === "chat") === !!chat);
  if (open) open.api.setActive();
  else openPaneNow({ type: "session", params: { ...params }, title });
}

// The pane for one entry of the session list, in the view its transport needs.
export function openListedSession(s: { id: number | string; title: string; cwd?: string | null; kind?: string; agentId?: string | null; transport?: string; startedMs?: number | null }, title = s.title): void {
  const chat = s.transport === "chat";
  openSessionPane(Number(s.id), title, s.cwd ?? null, chat || s.kind === "agent" ? (s.agentId ?? null) : null, chat ? { startedMs: s.startedMs ?? null } : null);
}
