// What the status bar says of the language server behind the active editor's language, and the
// notice a server that fails gets: a server that cannot start is otherwise invisible, and the editor
// then silently lacks completion and diagnostics.
import type { ServerState, ServerStateName } from "./store";

const LABELS: Record<ServerStateName, string> = {
  idle: "not started",
  missing: "not installed",
  disabled: "off",
  starting: "starting",
  running: "running",
  failed: "failed",
  stopped: "stopped",
};

export function serverStateLabel(state: ServerStateName): string {
  return LABELS[state];
}

// The server that serves a language: the first that lists it and has a program, else the first that
// lists it (so "not installed" still shows where a server would help).
export function serverForLanguage(servers: Record<string, ServerState>, languageId: string): ServerState | null {
  const serving = Object.values(servers).filter((s) => s.entry.languages.includes(languageId));
  return serving.find((s) => s.entry.command) ?? serving[0] ?? null;
}

// The tooltip: the server's name and state, then why (the failure, the install hint, the switch that
// keeps it off) or how long it took to start.
export function serverStateTitle(server: ServerState): string {
  const head = `${server.entry.name}: ${serverStateLabel(server.state)}`;
  if (server.state === "running" && server.startupMs !== undefined) return `${head} (started in ${server.startupMs} ms). Click to show its log.`;
  if (server.message) return `${head}: ${sentence(server.message)} Click to show its log.`;
  return `${head}. Click to show its log.`;
}

// The toast for a failure: while starting it "could not start", after running it "stopped".
export function serverFailureNotice(name: string, wasRunning: boolean, message: string): string {
  return `${name} ${wasRunning ? "stopped" : "could not start"}: ${sentence(message)} Its log is in Output.`;
}

function sentence(text: string): string {
  const trimmed = text.trim();
  return /[.!?]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}
