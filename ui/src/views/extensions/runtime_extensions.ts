// What "Developer: Show Running Extensions" lists: each enabled editor extension with what the
// extension host reports of it (activation state, time taken to activate, the error of a failed
// activation), or why nothing runs.

import type { ExtensionStatus, HostStateName } from "../../exthost/store";

export interface RuntimeRow {
  id: string;
  label: string;
  detail: string;
}

const HOST_TEXT: Record<HostStateName, string> = {
  off: "The extension host is off: no enabled extension has code to run.",
  starting: "The extension host is starting.",
  "no-node": "The extension host cannot start: Node.js was not found.",
  running: "The extension host is running.",
  failed: "The extension host could not start.",
  crashed: "The extension host stopped unexpectedly.",
  stopped: "The extension host was stopped.",
};

export function hostStateText(state: HostStateName, message: string | null): string {
  if (message && state !== "running" && state !== "off") return `${HOST_TEXT[state].replace(/\.$/, "")}: ${message}`;
  return HOST_TEXT[state];
}

function statusText(status: ExtensionStatus | undefined, hostRunning: boolean): string {
  if (!status) return hostRunning ? "Not loaded by the extension host" : "Not running";
  const state = typeof status.state === "string" ? status.state : "unknown";
  const time = typeof status.activationTimeMs === "number" ? ` · activated in ${status.activationTimeMs} ms` : "";
  const error = status.error && typeof status.error === "object" ? (status.error as { message?: unknown }).message : status.error;
  switch (state) {
    case "active":
      return `Active${time}`;
    case "activating":
      return "Activating…";
    case "failed":
      return `Activation failed${typeof error === "string" && error ? `: ${error}` : ""}`;
    case "inactive":
      return "Not activated yet";
    default:
      return state;
  }
}

const RANK: Record<string, number> = { active: 0, failed: 1, activating: 2 };

// One row per enabled extension: active ones first (slowest activation first), then failed ones, then
// the rest, each group by name.
export function runtimeRows(
  extensions: readonly { id: string; displayName?: string }[],
  statuses: Record<string, ExtensionStatus>,
  hostRunning: boolean,
): RuntimeRow[] {
  const rows = extensions.map((extension) => {
    const status = statuses[extension.id.toLowerCase()];
    const rank = RANK[String(status?.state)] ?? 3;
    const time = typeof status?.activationTimeMs === "number" ? status.activationTimeMs : -1;
    return { row: { id: extension.id, label: extension.displayName || extension.id, detail: statusText(status, hostRunning) }, rank, time };
  });
  rows.sort((a, b) => a.rank - b.rank || b.time - a.time || a.row.label.localeCompare(b.row.label));
  return rows.map((r) => r.row);
}
