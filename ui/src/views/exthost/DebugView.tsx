// The "Run and Debug" side view: the launch configurations (the folder's launch.json, else those the
// debuggers' extensions offer), start and stop; while a session runs, its controls, call stack and
// variables; and the breakpoints. Debuggers come from editor extensions; without one it says so.
import { useEffect, useState } from "react";
import { useInstalled } from "../../exthost/installed";
import { removeBreakpoints, useBreakpoints } from "../../exthost/breakpoints";
import type { DapVariable } from "../../exthost/debug_session";
import { useWorkspace } from "../../workspace/store";
import {
  availableConfigurations,
  contributedDebuggers,
  expandVariable,
  NO_DEBUGGERS,
  pauseSession,
  selectFrame,
  startReporting,
  stepSession,
  stopDebugging,
  useDebug,
  type LaunchConfiguration,
} from "./debug";

function VariableRow({ variable }: { variable: DapVariable }) {
  const [children, setChildren] = useState<DapVariable[] | null>(null);
  const toggle = async () => {
    if (!variable.variablesReference) return;
    setChildren(children ? null : await expandVariable(variable.variablesReference).catch(() => []));
  };
  return (
    <li data-variable={variable.name}>
      <span className={variable.variablesReference ? "zv-link" : undefined} onClick={() => void toggle()}>
        <span className="zv-debug-name">{variable.name}</span>
        {": "}
        <span className="zv-debug-value">{variable.value}</span>
      </span>
      {children && (
        <ul>
          {children.map((c, i) => (
            <VariableRow key={i} variable={c} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function DebugView({ visible }: { visible: boolean }) {
  const installed = useInstalled((s) => s.list);
  const roots = useWorkspace((s) => s.roots);
  const { sessions, active, selectedFrame } = useDebug();
  const breakpoints = useBreakpoints((s) => s.list);
  const [configs, setConfigs] = useState<LaunchConfiguration[]>([]);
  const [chosen, setChosen] = useState(0);
  const [busy, setBusy] = useState(false);
  const debuggers = contributedDebuggers(installed);
  useEffect(() => {
    if (visible) void availableConfigurations().then(setConfigs).catch(() => setConfigs([]));
  }, [visible, roots[0], debuggers.length]);
  const config = configs[chosen] ?? null;
  const session = active ? sessions[active] : null;
  const start = async () => {
    if (!config) return;
    setBusy(true);
    try {
      await startReporting(config);
    } finally {
      setBusy(false);
    }
  };
  const stopped = session?.state === "stopped";
  return (
    <div className="zv-view zv-debug" data-view="debug">
      <div className="view-title">RUN AND DEBUG</div>
      {debuggers.length === 0 ? (
        <p className="zv-empty" data-empty="debuggers">{NO_DEBUGGERS}</p>
      ) : (
        <p className="zv-muted">{`Debuggers: ${debuggers.map((d) => d.label).join(", ")}`}</p>
      )}
      {configs.length === 0 ? (
        <p className="zv-empty" data-empty="configurations">
          No launch configurations: add them to .vscode/launch.json in the folder.
        </p>
      ) : (
        <div className="row">
          <select aria-label="Launch configuration" value={chosen} onChange={(e) => setChosen(Number(e.target.value))}>
            {configs.map((c, i) => (
              <option key={i} value={i}>
                {c.name}
              </option>
            ))}
          </select>
          <button className="btn primary" disabled={busy || !config || debuggers.length === 0} onClick={() => void start()}>
            Start Debugging
          </button>
        </div>
      )}
      {session && (
        <div className="zv-debug-session" data-session={session.id} data-state={session.state}>
          <div className="row zv-debug-toolbar" role="toolbar" aria-label="Debug controls">
            <span className="zv-debug-status">
              {`${session.name}: ${session.state === "stopped" ? `paused (${session.stopReason ?? "pause"})` : session.state}`}
            </span>
            {stopped ? (
              <button className="zv-small" onClick={() => void stepSession("continue")}>
                Continue
              </button>
            ) : (
              <button className="zv-small" disabled={session.state !== "running"} onClick={() => void pauseSession()}>
                Pause
              </button>
            )}
            <button className="zv-small" disabled={!stopped} onClick={() => void stepSession("next")}>
              Step Over
            </button>
            <button className="zv-small" disabled={!stopped} onClick={() => void stepSession("stepIn")}>
              Step Into
            </button>
            <button className="zv-small" disabled={!stopped} onClick={() => void stepSession("stepOut")}>
              Step Out
            </button>
            <button className="zv-small" onClick={() => void stopDebugging(session.id)}>
              Stop
            </button>
          </div>
          <div className="zv-section-title">CALL STACK</div>
          <ul className="zv-debug-stack" aria-label="Call stack">
            {session.frames.map((f) => (
              <li
                key={f.id}
                data-frame={f.name}
                className={(selectedFrame ?? session.frames[0]?.id) === f.id ? "selected" : undefined}
                onClick={() => void selectFrame(f.id)}
              >
                <span className="zv-debug-name">{f.name}</span> <span className="zv-muted">{`${f.source ?? ""}:${f.line}`}</span>
              </li>
            ))}
          </ul>
          <div className="zv-section-title">VARIABLES</div>
          <div className="zv-debug-variables" aria-label="Variables">
            {session.scopes.map((scope) => (
              <div key={scope.name} data-scope={scope.name}>
                <div className="zv-muted">{scope.name}</div>
                <ul>
                  {scope.variables.map((v, i) => (
                    <VariableRow key={i} variable={v} />
                  ))}
                </ul>
              </div>
            ))}
          </div>
        </div>
      )}
      {Object.values(sessions).length > 1 && (
        <ul className="zv-debug-sessions" aria-label="Debug sessions">
          {Object.values(sessions).map((s) => (
            <li key={s.id}>
              {s.name}{" "}
              <button className="zv-small" onClick={() => void stopDebugging(s.id)}>
                Stop
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="zv-section-title">BREAKPOINTS</div>
      {breakpoints.length === 0 ? (
        <p className="zv-muted" data-empty="breakpoints">
          No breakpoints: F9 in an editor sets one on the cursor's line.
        </p>
      ) : (
        <ul className="zv-debug-breakpoints" aria-label="Breakpoints">
          {breakpoints.map((b) => (
            <li key={b.id} data-breakpoint={b.id} className={b.enabled ? undefined : "zv-muted"}>
              {b.functionName ?? `${(b.path ?? "").split("/").pop()}:${b.line}`}{" "}
              <button className="zv-small" aria-label="Remove breakpoint" onClick={() => removeBreakpoints([b.id])}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
