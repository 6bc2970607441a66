// The sentences of the close, quit and unsaved-changes questions, built from counts and titles.

export interface RunningSession {
  title: string;
  agent: boolean;
}

// "2 agents and 1 terminal": each part alone when the other is zero.
export function runningCounts(sessions: RunningSession[]): string {
  const agents = sessions.filter((s) => s.agent).length;
  const terminals = sessions.length - agents;
  const parts: string[] = [];
  if (agents) parts.push(`${agents} ${agents === 1 ? "agent" : "agents"}`);
  if (terminals) parts.push(`${terminals} ${terminals === 1 ? "terminal" : "terminals"}`);
  return parts.join(" and ");
}

// Up to four titles joined by ", ", then " and N more".
export function runningTitles(sessions: RunningSession[]): string {
  const shown = sessions.slice(0, 4).map((s) => s.title);
  const left = sessions.length - shown.length;
  return left > 0 ? `${shown.join(", ")} and ${left} more` : shown.join(", ");
}

export function closeQuestion(sessions: RunningSession[]): { title: string; message: string } {
  return {
    title: "Sessions still running",
    message:
      `${runningCounts(sessions)} running (${runningTitles(sessions)}). They can keep working with the window closed: ` +
      "ZOLTMIRVA's icon in the notification area, or starting ZOLTMIRVA again, brings it back. Or stop them and close " +
      "ZOLTMIRVA; the pane layout is saved and they can be started again.",
  };
}

export function quitQuestion(sessions: RunningSession[]): { title: string; message: string } {
  return {
    title: "Quit ZOLTMIRVA?",
    message: `${runningCounts(sessions)} running (${runningTitles(sessions)}) will stop. The pane layout is saved and they can be started again.`,
  };
}

const fileHas = (n: number) => (n === 1 ? "file has" : "files have");

// Before opening or closing a folder: the first five names, ", …" when there are more.
export function unsavedSwitchMessage(names: string[], action: "open another folder" | "close the folder"): string {
  const listed = names.slice(0, 5).join(", ") + (names.length > 5 ? ", …" : "");
  return `${names.length} ${fileHas(names.length)} unsaved changes (${listed}). Save before you ${action}?`;
}

export function unsavedCloseMessage(count: number): string {
  return `${count} ${fileHas(count)} unsaved changes. Save before closing ZOLTMIRVA?`;
}

export function processRunningMessage(title: string, id: number | string): string {
  return `${title} (#${id}) is still running. Stop it, or keep it running in the background? Background sessions stay listed under Sessions and can be reopened.`;
}

// The window title: the present parts joined by " — ".
export function windowTitle(paneTitle: string | null | undefined, workspace: string | null | undefined): string {
  return [paneTitle, workspace, "ZOLTMIRVA"].filter((p) => p && p.length).join(" — ");
}

export const TRUST_CLAUSE_KEYS = ["terminal.shell", "extensions.nodePath"];

export function trustClause(): string {
  return `language servers do not start and workspace settings that start programs (${TRUST_CLAUSE_KEYS.join(", ")}) are ignored`;
}

export function trustBannerText(state: "undecided" | "restricted", ignored: string[]): string {
  const lead = state === "undecided" ? "Restricted Mode. Do you trust the files in this folder? Until you do, " : "Restricted Mode: ";
  const tail = ignored.length ? ` — ignored here: ${ignored.join(", ")}` : "";
  return `${lead}${trustClause()}${tail}.`;
}
