// Pane actions of the workbench: new terminals and browsers, splitting, closing with its questions,
// reopening closed panes.

import { api } from "../api";
import { errorMessage } from "../bridge";
import {
  autoArrangeSessions,
  dockApi,
  findPanel,
  hasClosedPanes,
  movePanelToSide,
  openPaneNow,
  openSessionArranged,
  popClosedPane,
  refreshDockState,
  rememberClosed,
  removePanel,
} from "../layout/dock";
import { paneKind } from "../layout/registry";
import { getSetting } from "../settings/effective";
import { choose, notify } from "../ui/notify";
import { refreshSessions, useSessions } from "../workspace/sessions";
import { processRunningMessage } from "../workspace/sentences";
import { firstRoot } from "../workspace/store";
import { holdKeyboardFor } from "../ui/keyboard_hold";
import { withCanvas } from "../layout/rest_of_workbench";

export function shellTitle(shell: string | null | undefined): string {
  if (!shell) return "Terminal";
  const name = shell.slice(shell.lastIndexOf("/") + 1).replace(/\.exe$/i, "");
  return name || "Terminal";
}

// Answers the new pane's id; null when the canvas is still on its way (the terminal opens once it is in).
export function newTerminal(placement: "auto" | "panel" = "auto", cwd?: string | null): string | null {
  if (!dockApi()) {
    withCanvas(() => void newTerminal(placement, cwd));
    return null;
  }
  const shell = getSetting<string>("terminal.shell") || null;
  const request = {
    type: "session",
    title: shellTitle(shell),
    params: { kind: "shell", title: shellTitle(shell), cwd: cwd ?? firstRoot(), shell, task: null, sessionId: null },
    placement,
  };
  const id = placement === "auto" ? openSessionArranged(request) : openPaneNow(request);
  if (placement !== "auto") autoArrangeSessions();
  // Keys typed while the terminal opens are its own, not the editor's that has the keyboard now.
  holdKeyboardFor(id);
  return id;
}

export function openBrowser(url = "about:blank"): void {
  if (!dockApi()) {
    withCanvas(() => openBrowser(url));
    return;
  }
  openPaneNow({ type: "browser", title: "Browser", params: { url } });
}

export function splitActive(direction: "right" | "below"): void {
  const api_ = dockApi();
  const panel = api_?.activePanel;
  if (!panel) {
    newTerminal();
    return;
  }
  const type = panel.api.component;
  const params = (panel.params ?? {}) as Record<string, unknown>;
  if (type === "editor" || type === "diff" || type === "browser") {
    openPaneNow({ type, title: panel.title ?? "", params: { ...params, preview: false }, placement: direction, beside: panel.id });
    return;
  }
  if (type === "session" && params.kind === "shell") {
    openPaneNow({
      type,
      title: panel.title ?? "Terminal",
      params: { ...params, sessionId: null, task: null },
      placement: direction,
      beside: panel.id,
    });
    return;
  }
  if (movePanelToSide(panel, direction)) return;
  notify(
    "info",
    `${panel.title || "This pane"} can only be shown in one pane, so there is nothing to split. Drag another tab beside it to share the space.`,
  );
}

// Closing a pane: a running session asks first; then the pane goes on the folder's closed stack.
export async function requestClosePane(id: string): Promise<void> {
  const panel = findPanel(id);
  if (!panel) return;
  const type = panel.api.component;
  const params = (panel.params ?? {}) as Record<string, unknown>;
  const sessionId = params.sessionId as number | string | null | undefined;
  // A pane kind may ask its own question first (an editor with unsaved text).
  const ask = paneKind(type)?.beforeClose;
  if (ask && !(await ask(id, params, panel.title ?? ""))) return;
  if (type === "session" && sessionId !== null && sessionId !== undefined) {
    await refreshSessions().catch(() => {});
    const session = useSessions.getState().list.find((s) => String(s.id) === String(sessionId));
    const isChat = session?.transport === "chat";
    if (session?.running) {
      const answer = await choose("Process still running", processRunningMessage(panel.title || session.title, sessionId), [
        { label: "Cancel", value: "cancel" },
        { label: "Keep Running", value: "keep", primary: true },
        { label: "Stop Process", value: "stop", danger: true },
      ]);
      if (answer !== "keep" && answer !== "stop") return;
      if (answer === "stop") {
        try {
          if (isChat) {
            await api.chat.agent_chat_stop({ id: Number(sessionId) });
            await api.chat.agent_chat_remove({ id: Number(sessionId) });
          } else {
            await api.terminal.terminal_kill({ id: sessionId });
            await api.terminal.terminal_remove({ id: sessionId });
          }
        } catch (error) {
          notify("error", errorMessage(error));
        }
      }
    } else if (session) {
      const remove = isChat ? api.chat.agent_chat_remove({ id: Number(sessionId) }) : api.terminal.terminal_remove({ id: sessionId });
      await remove.catch(() => {});
    }
  }
  rememberClosed({ type, params: (findPanel(id)?.params ?? params) as Record<string, unknown>, title: panel.title ?? "" });
  removePanel(id);
  void refreshSessions().catch(() => {});
}

export async function closeActivePane(): Promise<void> {
  const panel = dockApi()?.activePanel;
  if (panel) await requestClosePane(panel.id);
}

export function reopenClosedPane(): void {
  if (!hasClosedPanes()) return;
  const pane = popClosedPane();
  if (!pane) return;
  openPaneNow({ type: pane.type, params: pane.params, title: pane.title, placement: "auto" });
  refreshDockState();
}

export function openToolPane(type: string, title: string): void {
  if (!dockApi()) {
    withCanvas(() => openToolPane(type, title));
    return;
  }
  const existing = dockApi()?.panels.find((p) => p.api.component === type);
  if (existing) existing.api.setActive();
  else openPaneNow({ type, title, params: {} });
}
