// Opening the MCP pane of a server, or of a new one; and the palette's list of servers.

import type { McpServer } from "../../api/mcp_types";
import { openPane } from "../../layout/open_pane";
import { notify, pick } from "../../ui/notify";
import { MCP_PANE, mcpPaneTitle } from "./model";
import { loadServers, useMcp } from "./store";

export function openMcpPane(server: McpServer | null): void {
  openPane({
    type: MCP_PANE,
    params: { serverId: server?.id ?? null, tab: server ? "tools" : "settings" },
    title: mcpPaneTitle(server),
    // One pane per server; every "Add" opens a fresh form.
    reuseKey: server ? `mcp:${server.id}` : undefined,
  });
}

export async function pickMcpServer(): Promise<void> {
  await loadServers();
  const servers = useMcp.getState().servers ?? [];
  if (!servers.length) {
    notify("info", "No MCP servers yet. MCP: Add Server… adds one.");
    return;
  }
  const chosen = await pick(
    "MCP Servers",
    servers.map((server) => ({ label: server.name, detail: `${server.status} · ${server.transport}`, value: server })),
  );
  if (chosen) openMcpPane(chosen);
}
