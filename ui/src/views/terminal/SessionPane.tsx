// The "session" pane for shells: a header with the running dot and the terminal under it.
import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { api } from "../../api";
import type { PaneProps } from "../../layout/registry";
import type { ShellParams } from "./open";
import { usePaneSessions } from "./state";

const TerminalView = lazy(() => import("./TerminalView"));

export function SessionPane({ paneId, params, setParams, setTitle, active }: PaneProps<ShellParams>) {
  const session = usePaneSessions((s) => s.panes[paneId]);
  // A new shell in place of one that is gone (restored after a restart) or has ended: the pane
  // forgets the old session and its terminal view starts afresh.
  const [generation, setGeneration] = useState(0);
  const [gone, setGone] = useState<number | null>(null);
  const startNew = useCallback(() => {
    // The ended session leaves the session list with its pane's new start.
    if (params.sessionId !== null) void api.terminal.terminal_remove({ id: params.sessionId }).catch(() => {});
    setGone(params.sessionId);
    setParams({ ...params, sessionId: null, task: null });
    setGeneration((g) => g + 1);
  }, [params, setParams]);
  // Until the saved parameters catch up, the ended session is not attached again.
  const viewParams = gone !== null && params.sessionId === gone ? { ...params, sessionId: null, task: null } : params;
  useEffect(() => {
    if (!params.sessionId && !params.title) setTitle("Terminal");
  }, [params.sessionId, params.title, setTitle]);

  if (params.kind !== "shell") {
    return <div className="zv-pane zv-muted zv-pad">Agent sessions are shown by the agent view.</div>;
  }
  const state = session?.state ?? "starting";
  return (
    <div className="zv-pane zv-session" data-pane="session" data-state={state}>
      <div className="zv-session-header">
        <span className={`zv-run-dot${state === "running" ? " running" : ""}`} title={state} data-running={state === "running"} />
        <span className="zv-session-title">{params.title ?? "Terminal"}</span>
        {session?.sessionId != null && <span className="zv-muted">#{session.sessionId}</span>}
        {params.cwd && <span className="zv-muted zv-session-cwd">{params.cwd}</span>}
        <span className="zv-spacer" />
        {state === "exited" && (
          <span className="zv-muted">exited{session?.exitCode != null ? ` with code ${session.exitCode}` : ""}</span>
        )}
        {state === "disconnected" && <span className="zv-muted">disconnected</span>}
        {(state === "exited" || state === "disconnected") && (
          <button className="zv-small" data-action="start-new-shell" onClick={startNew}>
            Start New Shell
          </button>
        )}
      </div>
      <Suspense fallback={<div className="zv-muted zv-pad">Starting the terminal…</div>}>
        <TerminalView key={generation} onStartNew={startNew} paneId={paneId} params={viewParams} setParams={setParams} setTitle={setTitle} active={active} />
      </Suspense>
    </div>
  );
}
