// The question before a session pane closes while its process runs.
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { notify } from "../../ui/notify";
import { choose } from "../common/choose";
import { refreshSessions } from "../common/sessions";
import type { ShellParams } from "./open";
import { usePaneSessions } from "./state";

// Answers whether the pane may close: Cancel keeps it, "Keep Running" leaves the process running,
// "Stop Process" stops and removes it; an ended session is removed.
export async function askCloseSession(paneId: string, params: Partial<ShellParams>, title: string): Promise<boolean> {
  const known = usePaneSessions.getState().panes[paneId];
  const id = known?.sessionId ?? params.sessionId ?? null;
  if (id === null) return true;
  if (known?.state === "running") {
    const answer = await choose(
      "Process still running",
      `${title} (#${id}) is still running. Stop it, or keep it running in the background? Background sessions stay listed under Sessions and can be reopened.`,
      [
        { label: "Cancel", value: "cancel" },
        { label: "Keep Running", value: "keep" },
        { label: "Stop Process", value: "stop", primary: true, danger: true },
      ],
    );
    if (answer === null || answer === "cancel") return false;
    if (answer === "keep") return true;
    try {
      await api.terminal.terminal_kill({ id });
    } catch (error) {
      notify("error", errorMessage(error));
    }
  }
  await api.terminal.terminal_remove({ id }).catch(() => {});
  void refreshSessions();
  return true;
}
