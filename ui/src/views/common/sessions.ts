// The sessions the back end runs, as the shell's one-second poll last saw them.
import { refreshSessions as refresh, useSessions as useShellSessions } from "../../workspace/sessions";

export interface TerminalInfo {
  id: number;
  title: string;
  program?: string;
  cwd: string;
  kind: "agent" | "shell";
  agentId: string | null;
  running: boolean;
  exitCode: number | null;
  transport?: string;
}

export function useSessionList(): TerminalInfo[] {
  return useShellSessions((s) => s.list) as unknown as TerminalInfo[];
}

export function refreshSessions(): Promise<void> {
  return refresh().catch(() => {});
}
