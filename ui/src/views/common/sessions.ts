// The terminals the back end runs, polled while a view that lists them is shown.
import { useEffect } from "react";
import { create } from "zustand";
import { api } from "../../api";
import { bridgePresent } from "../../bridge";

export interface TerminalInfo {
  id: number;
  title: string;
  program: string;
  args: string[];
  cwd: string;
  kind: "agent" | "shell";
  agentId: string | null;
  pid: number | null;
  startedMs: number;
  running: boolean;
  exitCode: number | null;
  endedMs: number | null;
  cols: number;
  rows: number;
}

interface SessionsState {
  terminals: TerminalInfo[];
  loaded: boolean;
}

export const useSessions = create<SessionsState>(() => ({ terminals: [], loaded: false }));

let users = 0;
let timer: ReturnType<typeof setInterval> | null = null;
let lastText = "";
let sequence = 0;
let applied = 0;

// Reads the list once; an answer older than one already applied is dropped, an unchanged one changes nothing.
export async function refreshSessions(): Promise<void> {
  if (!bridgePresent()) return;
  const mine = ++sequence;
  try {
    const list = await api.terminal.terminal_list<TerminalInfo[]>();
    if (mine < applied) return;
    applied = mine;
    const text = JSON.stringify(list);
    if (text === lastText && useSessions.getState().loaded) return;
    lastText = text;
    useSessions.setState({ terminals: [...list].sort((a, b) => a.id - b.id), loaded: true });
  } catch {
    // Background refreshes try again on their next turn.
  }
}

export function useSessionPoll(): void {
  useEffect(() => {
    users += 1;
    if (users === 1) {
      void refreshSessions();
      timer = setInterval(() => void refreshSessions(), 1000);
    }
    return () => {
      users -= 1;
      if (users === 0 && timer) {
        clearInterval(timer);
        timer = null;
      }
    };
  }, []);
}
