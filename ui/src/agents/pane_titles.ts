// The title an agent session goes by: its pane's ("name · role") while a pane shows it, or showed it
// last in this page (a pane closed with its agent kept running), else the terminal's own title.
import { dockApi, useDock } from "../layout/dock";

const remembered = new Map<string, string>();

export function sessionPaneTitles(): Map<string, string> {
  for (const panel of dockApi()?.panels ?? []) {
    if (panel.api.component !== "session") continue;
    const id = (panel.params as { sessionId?: unknown } | undefined)?.sessionId;
    if (id != null && panel.title) remembered.set(String(id), panel.title);
  }
  return new Map(remembered);
}

export function sessionTitle(id: number | string, fallback: string): string {
  return sessionPaneTitles().get(String(id)) ?? fallback;
}

// The same, for views: read again whenever the layout changes.
export function useSessionPaneTitles(): Map<string, string> {
  useDock((s) => s.version);
  return sessionPaneTitles();
}
