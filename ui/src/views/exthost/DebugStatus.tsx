// While a debug session runs: "Debugging <name>" in the status bar (opening Run and Debug), and the
// floating debug toolbar under the top bar (continue or pause, step over, into, out, restart, stop).
import { debugController } from "../../commands/debugger";
import { useUi } from "../../ui/store";
import { pauseSession, stepSession, stopDebugging, useDebug } from "./debug";

function useActiveSession() {
  return useDebug((s) => (s.active ? (s.sessions[s.active] ?? null) : null));
}

export function DebugStatusItem() {
  const session = useActiveSession();
  if (!session) return null;
  return (
    <button
      className="status-item"
      data-status="debugging"
      onClick={() => useUi.setState({ sidebarVisible: true, sidebarView: "debug", settingsOpen: false })}
    >
      {`Debugging ${session.name}`}
    </button>
  );
}

export function DebugToolbar() {
  const session = useActiveSession();
  if (!session || session.state === "ended") return null;
  const stopped = session.state === "stopped";
  const button = (label: string, icon: string, run: () => unknown, enabled = true) => (
    <button className="zv-small" title={label} aria-label={label} disabled={!enabled} onClick={() => void run()}>
      <span className={`codicon codicon-${icon}`} />
    </button>
  );
  return (
    <div className="zv-debug-float" role="toolbar" aria-label="Debug toolbar" data-zolt-over-page="">
      {stopped ? button("Continue", "debug-continue", () => stepSession("continue")) : button("Pause", "debug-pause", () => pauseSession(), session.state === "running")}
      {button("Step Over", "debug-step-over", () => stepSession("next"), stopped)}
      {button("Step Into", "debug-step-into", () => stepSession("stepIn"), stopped)}
      {button("Step Out", "debug-step-out", () => stepSession("stepOut"), stopped)}
      {button("Restart", "debug-restart", () => debugController()?.restart())}
      {button("Stop", "debug-stop", () => stopDebugging(session.id))}
    </div>
  );
}
