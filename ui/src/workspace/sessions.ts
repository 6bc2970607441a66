// The running terminals and agents, as the one-second poll last saw them.

import { create } from "zustand";
import { api } from "../api";

export interface SessionInfo {
  id: number | string;
  title: string;
  running: boolean;
  agentId?: string | null;
  transport?: string;
  cwd?: string;
}

interface SessionsState {
  list: SessionInfo[];
}

export const useSessions = create<SessionsState>(() => ({ list: [] }));

// A shell's last output times are read by nothing on the page (an agent's says whether it works), yet
// they move with every second of a flood: counted as a change, it re-rendered every view of the list
// (the explorer's sessions, the activity rows, the tabs' dots) each second beside the keys being typed.
// A list that differs from the last only there is not applied.
function followedFields(this: unknown, key: string, value: unknown): unknown {
  const record = this as { kind?: string; agentId?: string | null; transport?: string } | null;
  if ((key === "lastOutputMs" || key === "lastOwnOutputMs") && record?.kind === "shell" && !record.agentId && record.transport !== "chat") return undefined;
  return value;
}

let sequence = 0;
let applied = 0;
let lastText = "";

// Both lists together; a failing chat list counts as empty, and an answer older than one already
// applied is dropped. An unchanged list changes nothing, so idle polls render nothing.
export async function refreshSessions(): Promise<void> {
  const mine = ++sequence;
  const [terminals, chats] = await Promise.all([
    api.terminal.terminal_list<SessionInfo[]>().catch(() => null),
    api.chat.agent_chat_list<SessionInfo[]>().catch(() => []),
  ]);
  if (terminals === null || mine < applied) return;
  applied = mine;
  const merged = [
    ...(Array.isArray(terminals) ? terminals : []),
    ...(Array.isArray(chats) ? chats.map((c) => ({ ...c, transport: "chat" })) : []),
  ].sort((a, b) => (Number(a.id) || 0) - (Number(b.id) || 0));
  const text = JSON.stringify(merged, followedFields);
  if (text === lastText) return;
  lastText = text;
  useSessions.setState({ list: merged });
}

export function runningSessions(): SessionInfo[] {
  return useSessions.getState().list.filter((s) => s.running);
}
