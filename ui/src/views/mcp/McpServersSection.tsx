// The MCP servers in the Extensions view: each with its status, enable and disable, and a way to open it.

import { useEffect } from "react";
import { openMcpPane } from "./open";
import { loadServers, setServerEnabled, useMcp } from "./store";
import "./mcp.css";

export function McpServersSection({ visible }: { visible: boolean }) {
  const servers = useMcp((s) => s.servers);
  const error = useMcp((s) => s.error);
  useEffect(() => {
    if (visible) void loadServers();
  }, [visible]);
  return (
    <div className="mcp-section">
      {error && <div className="zv-message-box zv-error">{error}</div>}
      {servers?.length === 0 && <div className="zv-empty">No MCP servers yet.</div>}
      <ul className="mcp-servers">
        {servers?.map((server) => (
          <li key={server.id} className="mcp-server-row" data-mcp-server={server.id} data-status={server.status} onClick={() => openMcpPane(server)}>
            <span className="zv-engine-name">{server.name}</span>
            <span className={`zv-badge mcp-${server.status}`}>{server.enabled ? server.status : "disabled"}</span>
            <span className="mcp-spacer" />
            <button
              className="zv-small"
              data-action={server.enabled ? "disable" : "enable"}
              onClick={(e) => {
                e.stopPropagation();
                void setServerEnabled(server, !server.enabled);
              }}
            >
              {server.enabled ? "Disable" : "Enable"}
            </button>
          </li>
        ))}
      </ul>
      <button className="zv-small mcp-add" data-action="add-mcp-server" onClick={() => openMcpPane(null)}>
        Add MCP Server…
      </button>
    </div>
  );
}
