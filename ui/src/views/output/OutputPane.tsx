// The Output pane: the logs of the language servers (and the manager's own), the extension host's log
// and the extensions' output channels, one channel at a time, with "Clear Output".
import { useEffect, useRef } from "react";
import { clearLog, MANAGER_LOG, useLsp } from "../../lsp/store";
import { replaceChannel, useExtHost } from "../../exthost/store";
import { useUi } from "../../ui/store";
import { outputChannels } from "./channels";

export function OutputPane() {
  const logs = useLsp((s) => s.logs);
  const servers = useLsp((s) => s.servers);
  const hostChannels = useExtHost((s) => s.channels);
  const chosen = useUi((s) => s.outputChannel);
  const end = useRef<HTMLDivElement>(null);
  const channels = outputChannels(logs, (id) => servers[id]?.entry.name ?? id, hostChannels);
  const channel = channels.find((c) => c.key === chosen) ?? channels.find((c) => c.key !== MANAGER_LOG) ?? channels[0] ?? null;
  const text = channel?.text ?? "";
  useEffect(() => end.current?.scrollIntoView({ block: "end" }), [text.length]);
  const clear = () => {
    if (!channel) return;
    if (channel.hostId !== undefined) replaceChannel(channel.hostId, "");
    else clearLog(channel.key);
  };
  return (
    <div className="zv-pane zv-output" data-pane="output">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Output</span>
        <select
          aria-label="Output channel"
          value={channel?.key ?? ""}
          onChange={(e) => useUi.setState({ outputChannel: e.target.value || null })}
        >
          {channels.length === 0 ? <option value="">No output yet</option> : null}
          {channels.map((c) => (
            <option key={c.key} value={c.key}>
              {c.name}
            </option>
          ))}
        </select>
        <span className="zv-spacer" />
        <button className="zv-small" disabled={!channel} onClick={clear}>
          Clear Output
        </button>
      </div>
      <pre className="zv-output-lines" data-channel={channel?.key ?? ""}>
        {text}
        <div ref={end} />
      </pre>
    </div>
  );
}
