// The extension host's window services on the page: the quick input overlay, extensions' status bar
// items and window progress, and the handlers and terminal reports that feed them.

import { addAfterStart, addHandlerInstaller } from "../../exthost/runtime";
import { installWindowHandlers } from "../../exthost/handlers_window";
import { resetQuickInput } from "../../exthost/quick_input";
import { useExtHost } from "../../exthost/store";
import { terminalChanges, type TerminalRecord } from "../../exthost/terminal_follow";
import { resetWindowStatus } from "../../exthost/window_status";
import { registerOverlay, registerStatusItem } from "../../layout/registry";
import { useSessions } from "../../workspace/sessions";
import type { ExtHostConnection } from "../../exthost/connection";
import { QuickInputView } from "./QuickInputView";
import { ExtensionStatusItems } from "./StatusItems";

registerOverlay({ id: "extension-quick-input", component: QuickInputView });
registerStatusItem({ id: "extension-status-items", place: "extensions", component: ExtensionStatusItems });

addHandlerInstaller((connection) => installWindowHandlers(connection));

// The running host hears of each shell terminal once, from its start until the connection ends.
let stopFollowing: (() => void) | null = null;
addAfterStart((connection: ExtHostConnection) => {
  stopFollowing?.();
  const known = new Map<string, TerminalRecord>();
  const tell = () => {
    if (connection.closed) return;
    const { opened, closed } = terminalChanges(known, useSessions.getState().list);
    for (const record of opened) connection.notify("terminal.opened", [record]);
    for (const { id, code } of closed) connection.notify("terminal.closed", [id, code]);
  };
  tell();
  stopFollowing = useSessions.subscribe(tell);
});

// When the host stops or crashes its items, progress and quick input go with it.
let running = false;
useExtHost.subscribe((state) => {
  const now = state.state === "running";
  if (running && !now) {
    resetWindowStatus();
    resetQuickInput();
    stopFollowing?.();
    stopFollowing = null;
  }
  running = now;
});
