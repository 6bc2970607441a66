// The "Run and Debug" side view: the folder's launch configurations, the debugger they need, start
// and stop. Debuggers come from editor extensions; without one it says so.
import { useEffect, useState } from "react";
import { errorMessage } from "../../bridge";
import { useInstalled } from "../../exthost/installed";
import { openToolPane } from "../../shell/panes";
import { notify } from "../../ui/notify";
import { useWorkspace } from "../../workspace/store";
import {
  contributedDebuggers,
  NO_DEBUGGERS,
  readLaunchConfigurations,
  startDebugging,
  stopDebugging,
  useDebug,
  type LaunchConfiguration,
} from "./debug";

export function DebugView({ visible }: { visible: boolean }) {
  const installed = useInstalled((s) => s.list);
  const roots = useWorkspace((s) => s.roots);
  const sessions = useDebug((s) => s.sessions);
  const [configs, setConfigs] = useState<LaunchConfiguration[]>([]);
  const [chosen, setChosen] = useState(0);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (visible) void readLaunchConfigurations().then(setConfigs);
  }, [visible, roots[0]]);
  const debuggers = contributedDebuggers(installed);
  const config = configs[chosen] ?? null;
  const start = async () => {
    if (!config) return;
    setBusy(true);
    try {
      openToolPane("debugConsole", "Debug Console");
      await startDebugging(config);
    } catch (error) {
      notify("error", `Could not start debugging: ${errorMessage(error)}`);
    } finally {
      setBusy(false);
    }
  };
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
      {Object.values(sessions).length > 0 && (
        <ul className="zv-debug-sessions" aria-label="Debug sessions">
          {Object.values(sessions).map((s) => (
            <li key={s.id}>
              {s.name}{" "}
              <button className="zv-small" onClick={() => stopDebugging(s.id)}>
                Stop
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
