// Terminals the back end runs or ran, with opening, stopping and removing.
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { notify } from "../../ui/notify";
import { refreshSessions, useSessionList, type TerminalInfo } from "../common/sessions";
import { openListedSession } from "../terminal/open";

function describe(t: TerminalInfo): string {
  if (t.running) return "running";
  return t.exitCode === null ? "exited" : `exited with code ${t.exitCode}`;
}

export function SessionsList({ compact = false }: { compact?: boolean }) {
  const terminals = useSessionList();
  const shown = compact ? terminals.filter((t) => t.running) : terminals;

  const act = async (what: Promise<unknown>) => {
    try {
      await what;
    } catch (error) {
      notify("error", errorMessage(error));
    }
    void refreshSessions();
  };

  if (shown.length === 0) return <div className="zv-muted zv-pad">{compact ? "No sessions running." : "No sessions."}</div>;
  return (
    <ul className="zv-list" data-list="sessions">
      {shown.map((t) => (
        <li key={t.id} className="zv-list-row" data-session={t.id}>
          <span className={`zv-run-dot${t.running ? " running" : ""}`} title={describe(t)} />
          <button
            className="zv-link"
            onClick={() => openListedSession(t)}
            title={t.cwd}
          >
            {t.title} <span className="zv-muted">#{t.id}</span>
          </button>
          {!compact && <span className="zv-muted zv-grow">{t.transport === "chat" ? "chat" : t.kind === "agent" ? t.agentId ?? "agent" : t.program} · {describe(t)}</span>}
          {!compact && t.running && t.transport !== "chat" && (
            <button className="zv-small" onClick={() => void act(api.terminal.terminal_kill({ id: t.id }))}>
              Stop
            </button>
          )}
          {!compact && t.transport !== "chat" && (
            <button className="zv-small" onClick={() => void act(api.terminal.terminal_remove({ id: t.id }))}>
              Remove
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}

export function SessionsPane() {
  return (
    <div className="zv-pane zv-sessions" data-pane="sessions">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Sessions</span>
      </div>
      <SessionsList />
    </div>
  );
}
