// The "session" pane: a header with the running dot and the terminal under it, for a shell or for an
// agent CLI started in a terminal of its own.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { Bot, RotateCcw } from "lucide-react";
import { api } from "../../api";
import { STATE_LABELS } from "../../agents/activity";
import { screenReadable } from "../../agents/screens";
import { registerAgentPaneExtras } from "../../agents/pane_actions";
import { useAgentActivity } from "../../agents/monitor";
import type { PaneProps } from "../../layout/registry";
import type { ShellParams } from "./open";
import { usePaneSessions, type PaneSession } from "./state";
import { PaneHeader } from "../../layout/header_slot";
import { useSessions } from "../../workspace/sessions";
import { StreamCover } from "./StreamCover";
import { Composer, useComposerBinding } from "../../composer";

const TerminalView = lazy(() => import("./TerminalView"));
const ChatView = lazy(() => import("../chat/ChatView"));

function AgentBadge({ params, sessionId }: { params: ShellParams; sessionId: number | null }) {
  const state = useAgentActivity((s) => (sessionId === null ? undefined : s.states[String(sessionId)]));
  // Without a readable screen a quiet agent is shown waiting: only its terminal tells what it waits for.
  const unread = params.agentId && !screenReadable(params.agentId) ? "ZOLT cannot read this agent's screen: look at its terminal to see what it waits for." : undefined;
  return (
    <>
      {state && (
        <span className={`zv-agent-state state-${state}`} data-agent-state={state} title={state === "waiting" ? unread : undefined}>
          {STATE_LABELS[state]}
        </span>
      )}
    </>
  );
}

// The pane's part of its header line (the tab row; the tab holds the title): the agent's state, the
// folder it works in (its worktree's for an agent in one), and what to do once its process ended.
function SessionHeader({ params, session, isAgent, startNew }: { params: ShellParams; session: PaneSession | undefined; isAgent: boolean; startNew(): void }) {
  const state = session?.state ?? "starting";
  const sessionId = session?.sessionId ?? params.sessionId;
  // The terminal's own folder: a worktree agent's pane was opened on the repository, its terminal
  // started in the worktree.
  const cwd = useSessions((s) => (sessionId == null ? undefined : s.list.find((x) => x.transport !== "chat" && String(x.id) === String(sessionId))?.cwd));
  const folder = cwd || params.cwd;
  const inWorktree = isAgent && !!params.worktreeId;
  return (
    <div className="zv-session-header" data-session-header="">
      {isAgent && <AgentBadge params={params} sessionId={sessionId} />}
      {folder && (
        <span
          className="zv-header-text zv-session-cwd"
          data-session-cwd={folder}
          data-worktree={inWorktree ? "" : undefined}
          title={inWorktree ? `This agent works in a git worktree of its own: ${folder}` : folder}
        >
          {folder}
        </span>
      )}
      {state === "exited" && <span className="zv-header-text">exited{session?.exitCode != null ? ` with code ${session.exitCode}` : ""}</span>}
      {state === "disconnected" && <span className="zv-header-text">disconnected</span>}
      {(state === "exited" || state === "disconnected") && (
        <button className="zv-header-icon" data-action={isAgent ? "start-agent-again" : "start-new-shell"} title={isAgent ? "Start Again" : "Start New Shell"} aria-label={isAgent ? "Start Again" : "Start New Shell"} onClick={startNew}>
          <RotateCcw size={14} aria-hidden />
        </button>
      )}
    </div>
  );
}

export function SessionPane({ paneId, params, setParams, setTitle, active, close }: PaneProps<ShellParams>) {
  const session = usePaneSessions((s) => s.panes[paneId]);
  const isAgent = params.kind === "agent";
  // A new shell (or a new start of the agent) in place of one that is gone (restored after a
  // restart) or has ended: the pane forgets the old session and its terminal view starts afresh.
  const [generation, setGeneration] = useState(0);
  const [gone, setGone] = useState<number | null>(null);
  const startNew = useCallback(() => {
    // The ended session leaves the session list with its pane's new start.
    if (params.sessionId !== null) void api.terminal.terminal_remove({ id: params.sessionId }).catch(() => {});
    setGone(params.sessionId);
    // An agent started again does not repeat its first task or resume the old conversation by itself.
    setParams({ ...params, sessionId: null, task: null, ...(isAgent ? { resume: false, conversationId: null, fork: false } : {}) });
    setGeneration((g) => g + 1);
  }, [params, setParams, isAgent]);
  // Until the saved parameters catch up, the ended session is not attached again.
  const viewParams = gone !== null && params.sessionId === gone ? { ...params, sessionId: null, task: null } : params;
  useEffect(() => {
    if (!params.sessionId && !params.title) setTitle(isAgent ? "Agent" : "Terminal");
  }, [params.sessionId, params.title, setTitle, isAgent]);

  // An agent whose terminal has ended can be started again by command, as by its header's button.
  const ended = useRef({ ended: false, startNew });
  ended.current = { ended: session?.state === "exited" || session?.state === "disconnected", startNew };
  const terminalAgent = isAgent && params.view !== "chat";
  useEffect(() => {
    if (!terminalAgent) return;
    return registerAgentPaneExtras(paneId, {
      resumable: () => ended.current.ended,
      resume: async () => ended.current.startNew(),
    });
  }, [paneId, terminalAgent]);

  // The agent's terminal takes the pane's queued messages while it runs.
  const composerSession = isAgent && params.view !== "chat" && session?.state === "running" ? session.sessionId : null;
  useComposerBinding(paneId, composerSession);

  if (isAgent && params.view === "chat") {
    return (
      <Suspense fallback={<div className="zv-muted zv-pad">Opening the chat…</div>}>
        <ChatView paneId={paneId} params={params} setParams={setParams} setTitle={setTitle} active={active} close={close} />
      </Suspense>
    );
  }
  const state = session?.state ?? "starting";
  return (
    <div className="zv-pane zv-session" data-pane="session" data-kind={params.kind} data-agent={params.agentId ?? undefined} data-state={state}>
      <PaneHeader paneId={paneId}>
        <SessionHeader params={params} session={session} isAgent={isAgent} startNew={startNew} />
      </PaneHeader>
      <div className="zv-session-body">
        <Suspense fallback={<div className="zv-muted zv-pad">Starting the terminal…</div>}>
          <TerminalView key={generation} onStartNew={startNew} paneId={paneId} params={viewParams} setParams={setParams} setTitle={setTitle} active={active} />
        </Suspense>
        {isAgent && <StreamCover sessionId={session?.sessionId ?? params.sessionId} />}
      </div>
      {isAgent && <Composer target={paneId} agentPane={paneId} engine={params.agentId} />}
    </div>
  );
}
