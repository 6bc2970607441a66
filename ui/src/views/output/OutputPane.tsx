// The Output pane: the logs of the language servers (and the manager's own), one channel at a time,
// with "Clear Output".
import { useEffect, useRef } from "react";
import { clearLog, MANAGER_LOG, useLsp } from "../../lsp/store";
import { useUi } from "../../ui/store";

const MANAGER_NAME = "Language Servers";

export function OutputPane() {
  const logs = useLsp((s) => s.logs);
  const servers = useLsp((s) => s.servers);
  const chosen = useUi((s) => s.outputChannel);
  const end = useRef<HTMLDivElement>(null);
  const channels = Object.keys(logs).sort((a, b) => (a === MANAGER_LOG ? -1 : b === MANAGER_LOG ? 1 : a.localeCompare(b)));
  const name = (id: string) => (id === MANAGER_LOG ? MANAGER_NAME : (servers[id]?.entry.name ?? id));
  const channel = chosen && logs[chosen] ? chosen : (channels.find((c) => c !== MANAGER_LOG) ?? channels[0] ?? null);
  const lines = channel ? logs[channel] ?? [] : [];
  useEffect(() => end.current?.scrollIntoView({ block: "end" }), [lines.length]);
  return (
    <div className="zv-pane zv-output" data-pane="output">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Output</span>
        <select
          aria-label="Output channel"
          value={channel ?? ""}
          onChange={(e) => useUi.setState({ outputChannel: e.target.value || null })}
        >
          {channels.length === 0 ? <option value="">No output yet</option> : null}
          {channels.map((id) => (
            <option key={id} value={id}>
              {name(id)}
            </option>
          ))}
        </select>
        <span className="zv-spacer" />
        <button className="zv-small" disabled={!channel} onClick={() => channel && clearLog(channel)}>
          Clear Output
        </button>
      </div>
      <pre className="zv-output-lines" data-channel={channel ?? ""}>
        {lines.join("\n")}
        <div ref={end} />
      </pre>
    </div>
  );
}
