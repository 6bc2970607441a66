// The title an agent session goes by: its pane's ("name · role") while a pane shows it, else the
// terminal's own title.
import { dockApi, useDock } from "../layout/dock";

export function sessionPaneTitles(): Map<string, string> {
  const titles = new Map<string, string>();
  for (const panel of dockApi()?.panels ?? []) {
    if (panel.api.component !== "session") continue;
    const id = (panel.params as { sessionId?: unknown } | undefined)?.sessionId;
    if (id != null && panel.title) titles.set(String(id), panel.title);
  }
  return titles;
}

export function sessionTitle(id: number | string, fallback: string): string {
  return sessionPaneTitles().get(String(id)) ?? fallback;
}

// The same, for views: read again whenever the layout changes.
export function useSessionPaneTitles(): Map<string, string> {
  useDock((s) => s.version);
  return sessionPaneTitles();
}
