// Tells the extension host about the user's own shell terminals: those running when it starts, then
// each one that opens or ends, so `window.terminals` and its events follow what the user sees.

import type { SessionInfo } from "../workspace/sessions";

export interface TerminalRecord {
  id: string;
  name: string;
  pid: number | null;
}

export interface TerminalChanges {
  opened: TerminalRecord[];
  closed: { id: string; code: number | null }[];
}

// Agents and chats are not shell terminals.
const isShell = (session: SessionInfo) => session.running && !session.agentId && session.transport !== "chat";

export const terminalId = (session: SessionInfo) => `session:${session.id}`;

// What changed between the terminals the host knows (`known`, updated in place) and the session list.
export function terminalChanges(known: Map<string, TerminalRecord>, list: SessionInfo[]): TerminalChanges {
  const now = new Map<string, TerminalRecord>();
  for (const session of list) {
    if (!isShell(session)) continue;
    const pid = (session as SessionInfo & { pid?: unknown }).pid;
    now.set(terminalId(session), { id: terminalId(session), name: session.title || "Terminal", pid: typeof pid === "number" ? pid : null });
  }
  const opened = [...now.values()].filter((record) => !known.has(record.id));
  const closed = [...known.keys()]
    .filter((id) => !now.has(id))
    .map((id) => {
      const session = list.find((s) => terminalId(s) === id) as (SessionInfo & { exitCode?: unknown }) | undefined;
      return { id, code: typeof session?.exitCode === "number" ? session.exitCode : null };
    });
  for (const record of opened) known.set(record.id, record);
  for (const { id } of closed) known.delete(id);
  return { opened, closed };
}
