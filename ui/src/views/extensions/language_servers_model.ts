// How the Extensions view reads one built-in language server: its state for the open folder, why it
// does not run when it does not, and whether the user switched it off here.

import type { ServerState } from "../../lsp/store";

export interface ServerRow {
  id: string;
  name: string;
  state: ServerState["state"];
  languages: string;
  stateText: string;
  tone: "ok" | "warn" | "off";
  // The program, the install hint, or the reason it is disabled or failed.
  detail: string;
  switchedOff: boolean;
  // Installed: a missing server has nothing to switch.
  installed: boolean;
}

const STATE_TEXT: Record<ServerState["state"], string> = {
  idle: "Ready",
  missing: "Not installed",
  disabled: "Disabled",
  starting: "Starting…",
  running: "Running",
  failed: "Failed",
  stopped: "Stopped",
};

export function serverRow(server: ServerState, switchedOff: boolean): ServerRow {
  const { entry, state } = server;
  let detail = server.message ?? "";
  if (state === "running") {
    const info = server.serverInfo ? `${server.serverInfo.name}${server.serverInfo.version ? ` ${server.serverInfo.version}` : ""}` : entry.command ?? "";
    detail = server.startupMs !== undefined ? `${info} · started in ${server.startupMs} ms` : info;
  } else if (state === "idle" || state === "stopped" || state === "starting") {
    detail = entry.command ?? "";
  } else if (state === "missing") {
    detail = entry.installHint;
  }
  return {
    id: entry.id,
    name: entry.name,
    state,
    languages: entry.languages.join(", "),
    stateText: STATE_TEXT[state],
    tone: state === "running" || state === "idle" ? "ok" : state === "failed" || state === "missing" ? "warn" : "off",
    detail,
    switchedOff,
    installed: entry.command !== null,
  };
}

// The rows in the catalogue's order, as the manager holds them.
export function serverRows(servers: Record<string, ServerState>, disabled: readonly string[], extensionIdOf: (id: string) => string): ServerRow[] {
  return Object.values(servers).map((server) => serverRow(server, disabled.includes(extensionIdOf(server.entry.id))));
}
