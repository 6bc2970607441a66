// The MCP servers, tool rules, shown logs and waiting approval requests as the page holds them. The
// listeners start with the workbench; "mcp-changed" refreshes what it names (model.ts says when).

import { create } from "zustand";
import { api } from "../../api";
import type { ApprovalRequest, McpServer, ToolRule } from "../../api/mcp_types";
import { bridgePresent, errorMessage, listen } from "../../bridge";
import { notify } from "../../ui/notify";
import { createChangeScheduler, dropApproval, enqueueApproval, type McpChanged } from "./model";

interface McpState {
  servers: McpServer[] | null;
  rules: ToolRule[];
  error: string | null;
  // The logs of the servers whose panes show them, by server id.
  logs: Record<string, string[]>;
  approvals: ApprovalRequest[];
  // Raised on every refresh of the list, so open panes read their tools again.
  version: number;
}

export const useMcp = create<McpState>(() => ({ servers: null, rules: [], error: null, logs: {}, approvals: [], version: 0 }));

// How many open panes show each server's log.
const shownLogs = new Map<string, number>();

export async function loadServers(): Promise<void> {
  try {
    const [servers, rules] = await Promise.all([api.mcp.mcp_servers(), api.tools.tool_rules()]);
    useMcp.setState((s) => ({ servers, rules, error: null, version: s.version + 1 }));
  } catch (error) {
    useMcp.setState({ error: errorMessage(error) });
  }
}

export async function loadLogs(ids: string[]): Promise<void> {
  for (const id of ids) {
    if (!shownLogs.get(id)) continue;
    try {
      const lines = await api.mcp.mcp_server_log({ id });
      useMcp.setState((s) => ({ logs: { ...s.logs, [id]: lines } }));
    } catch {
      // A background read: the next change reads again.
    }
  }
}

// A pane showing the server's log; the returned function ends the showing.
export function watchLog(id: string): () => void {
  shownLogs.set(id, (shownLogs.get(id) ?? 0) + 1);
  void loadLogs([id]);
  return () => {
    const left = (shownLogs.get(id) ?? 1) - 1;
    if (left > 0) shownLogs.set(id, left);
    else shownLogs.delete(id);
  };
}

// Puts a saved server into the list at once, so a pane that switches to it finds it before the next read.
export function rememberSaved(saved: McpServer): void {
  useMcp.setState((s) => {
    const list = (s.servers ?? []).filter((server) => server.id !== saved.id);
    return { servers: [...list, saved] };
  });
}

export function serverById(id: string | null): McpServer | null {
  if (!id) return null;
  return useMcp.getState().servers?.find((s) => s.id === id) ?? null;
}

export async function answerApproval(request: ApprovalRequest, allow: boolean, remember: boolean): Promise<void> {
  useMcp.setState((s) => ({ approvals: dropApproval(s.approvals, request.id) }));
  try {
    await api.tools.tool_approval_answer({ id: request.id, answer: { allow, remember } });
  } catch (error) {
    notify("warning", `Could not answer the request of ${request.requestedBy}: ${errorMessage(error)}`);
  }
}

export async function setServerEnabled(server: McpServer, enabled: boolean): Promise<void> {
  try {
    await api.mcp.mcp_server_enable({ id: server.id, enabled });
  } catch (error) {
    notify("error", `Could not ${enabled ? "enable" : "disable"} ${server.name}: ${errorMessage(error)}`);
  }
  await loadServers();
}

let started = false;

// Called once by the registration: listeners first, then the state they only change is read.
export function startMcpListeners(): void {
  if (started || !bridgePresent()) return;
  started = true;
  const scheduler = createChangeScheduler({ refreshAll: () => void loadServers(), refreshLogs: (ids) => void loadLogs(ids) });
  void Promise.all([
    listen<McpChanged>("mcp-changed", (payload) => scheduler.onEvent(payload)),
    listen<ApprovalRequest>("tool-approval", (request) =>
      useMcp.setState((s) => ({ approvals: enqueueApproval(s.approvals, request) })),
    ),
    listen<{ id: number }>("tool-approval-closed", (payload) =>
      useMcp.setState((s) => ({ approvals: dropApproval(s.approvals, payload?.id) })),
    ),
  ])
    .then(() => loadServers())
    .catch(() => {});
}
