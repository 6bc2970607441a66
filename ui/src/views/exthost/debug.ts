// Run and Debug: launch configurations of the folder, the debuggers that editor extensions
// contribute, and debug sessions whose adapter runs in the extension host (its protocol messages
// travel as "debug.send" and "debug.message").

import { create } from "zustand";
import { api } from "../../api";
import { parseJsonc } from "../../settings/jsonc";
import { extHost } from "../../exthost/runtime";
import { appendDebugConsole } from "../../exthost/store";
import { useInstalled } from "../../exthost/installed";
import { fileUri } from "../../lsp/convert";
import { firstRoot } from "../../workspace/store";

export interface LaunchConfiguration {
  type: string;
  request: string;
  name: string;
  [key: string]: unknown;
}

export interface Debugger {
  type: string;
  label: string;
  extensionId: string;
}

export const NO_DEBUGGERS = "Debuggers come from editor extensions. None is installed: install one in Extensions.";

export function contributedDebuggers(list = useInstalled.getState().list): Debugger[] {
  const out: Debugger[] = [];
  for (const extension of list) {
    const debuggers = (extension.manifest as { contributes?: { debuggers?: unknown } }).contributes?.debuggers;
    if (!Array.isArray(debuggers)) continue;
    for (const d of debuggers) {
      if (d && typeof d.type === "string") out.push({ type: d.type, label: typeof d.label === "string" ? d.label : d.type, extensionId: extension.id });
    }
  }
  return out;
}

// The configurations of a launch.json text; entries without a type, request and name are left out,
// and a file that does not parse gives none.
export function launchConfigurations(text: string): LaunchConfiguration[] {
  let parsed: { configurations?: unknown } | null;
  try {
    parsed = parseJsonc(text) as { configurations?: unknown } | null;
  } catch {
    return [];
  }
  const list = parsed && Array.isArray(parsed.configurations) ? parsed.configurations : [];
  return list.filter(
    (c): c is LaunchConfiguration =>
      !!c && typeof c === "object" && typeof c.type === "string" && typeof c.request === "string" && typeof c.name === "string",
  );
}

export async function readLaunchConfigurations(): Promise<LaunchConfiguration[]> {
  const root = firstRoot();
  if (!root) return [];
  try {
    const file = await api.fs.fs_read_text<{ content: string }>({ path: `${root}/.vscode/launch.json` });
    return launchConfigurations(file.content);
  } catch {
    return [];
  }
}

interface Session {
  id: string;
  name: string;
  seq: number;
  waiting: Map<number, (message: any) => void>;
}

export const useDebug = create<{ sessions: Record<string, { id: string; name: string }>; active: string | null }>(() => ({
  sessions: {},
  active: null,
}));

const sessions = new Map<string, Session>();
let nextSession = 1;

export function activeDebugSession(): string | null {
  return useDebug.getState().active;
}

function request(session: Session, command: string, args: unknown): Promise<any> {
  const seq = session.seq++;
  return new Promise((resolve) => {
    session.waiting.set(seq, resolve);
    extHost.notify("debug.send", [session.id, { seq, type: "request", command, arguments: args }]);
  });
}

// One protocol message of a session's adapter.
export function debugMessage(sessionId: string, message: any): void {
  const session = sessions.get(sessionId);
  if (!session || !message || typeof message !== "object") return;
  if (message.type === "response") {
    session.waiting.get(message.request_seq)?.(message);
    session.waiting.delete(message.request_seq);
  } else if (message.type === "event" && message.event === "output" && typeof message.body?.output === "string") {
    appendDebugConsole(
      message.body.output
        .replace(/\n$/, "")
        .split("\n")
        .map((text: string) => ({ category: String(message.body.category ?? "console"), text })),
    );
  } else if (message.type === "event" && message.event === "terminated") {
    debugEnded(sessionId);
  }
}

export function debugEnded(sessionId: string): void {
  if (!sessions.delete(sessionId)) return;
  extHost.notify("debug.sessionEnded", [sessionId]);
  useDebug.setState((s) => {
    const next = { ...s.sessions };
    delete next[sessionId];
    return { sessions: next, active: s.active === sessionId ? (Object.keys(next)[0] ?? null) : s.active };
  });
}

export async function startDebugging(configuration: LaunchConfiguration): Promise<void> {
  if (!contributedDebuggers().some((d) => d.type === configuration.type)) {
    throw new Error(`No installed extension debugs "${configuration.type}".`);
  }
  await extHost.start("debugging");
  if (!extHost.current) throw new Error("The extension host is not running.");
  await extHost.call("activate", [`onDebug`]).catch(() => {});
  await extHost.call("activate", [`onDebugResolve:${configuration.type}`]).catch(() => {});
  const root = firstRoot();
  const folder = root ? fileUri(root) : null;
  const resolved = ((await extHost.call("debug.resolveConfiguration", [folder, configuration])) ?? configuration) as LaunchConfiguration;
  const id = `debug-${nextSession++}`;
  const session: Session = { id, name: resolved.name ?? configuration.name, seq: 1, waiting: new Map() };
  sessions.set(id, session);
  await extHost.call("debug.startAdapter", [id, resolved, folder]);
  useDebug.setState((s) => ({ sessions: { ...s.sessions, [id]: { id, name: session.name } }, active: id }));
  extHost.notify("debug.sessionStarted", [id, resolved]);
  extHost.notify("debug.activeSession", [id]);
  await request(session, "initialize", { clientID: "zoltmirva", clientName: "ZOLTMIRVA", adapterID: resolved.type, linesStartAt1: true, columnsStartAt1: true, pathFormat: "path" });
  await request(session, resolved.request === "attach" ? "attach" : "launch", resolved);
  await request(session, "configurationDone", {});
}

export async function evaluateInDebugSession(expression: string): Promise<{ ok: boolean; text: string }> {
  const id = activeDebugSession();
  const session = id ? sessions.get(id) : undefined;
  if (!session) return { ok: false, text: "No debug session is running." };
  const answer = await request(session, "evaluate", { expression, context: "repl" });
  if (answer?.success) return { ok: true, text: String(answer.body?.result ?? "") };
  return { ok: false, text: String(answer?.message ?? "The expression could not be evaluated.") };
}

export function stopDebugging(sessionId: string): void {
  extHost.notify("debug.stopAdapter", [sessionId]);
  debugEnded(sessionId);
}
