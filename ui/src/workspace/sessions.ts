// The running terminals and agents, as the one-second poll last saw them.

import { create } from "zustand";
import { api } from "../api";

export interface SessionInfo {
  id: number | string;
  title: string;
  running: boolean;
  agentId?: string | null;
  transport?: string;
}

interface SessionsState {
  list: SessionInfo[];
}

export const useSessions = create<SessionsState>(() => ({ list: [] }));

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
  const text = JSON.stringify(merged);
  if (text === lastText) return;
  lastText = text;
  useSessions.setState({ list: merged });
}

export function runningSessions(): SessionInfo[] {
  return useSessions.getState().list.filter((s) => s.running);
}
