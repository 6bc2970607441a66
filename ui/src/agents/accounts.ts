// The agents' part of the Accounts menu: each detected engine with its sign-in state, opened in a
// terminal of the user's shell (signed in) or started there to sign in.
import { openPaneNow, dockApi } from "../layout/dock";
import { withCanvas } from "../layout/rest_of_workbench";
import { getSetting } from "../settings/effective";
import type { MenuItem } from "../ui/menu";
import { firstRoot } from "../workspace/store";
import { installedEngines, type EngineDetection } from "./engines";

export const NO_ACCOUNTS = "No accounts: ZOLTMIRVA needs none here";

export interface AccountRow {
  engine: string;
  label: string;
  state: string;
  action: "Open in a Terminal" | "Sign In in a Terminal";
  program: string;
}

const STATE_TEXT: Record<string, string> = { found: "Signed in", notFound: "Not signed in", unknown: "Sign-in unknown" };

export function accountRows(engines: EngineDetection[] | null): AccountRow[] {
  return installedEngines(engines).map((e) => ({
    engine: e.id,
    label: e.name,
    state: STATE_TEXT[e.auth] ?? STATE_TEXT.unknown,
    action: e.auth === "found" ? "Open in a Terminal" : "Sign In in a Terminal",
    program: e.path as string,
  }));
}

// A word the shell reads as one argument, whatever the path holds.
export function shellQuote(text: string): string {
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

function openInTerminal(row: AccountRow): void {
  if (!dockApi()) {
    withCanvas(() => openInTerminal(row));
    return;
  }
  const shell = getSetting<string>("terminal.shell") || null;
  openPaneNow({
    type: "session",
    title: row.label,
    params: { kind: "shell", title: row.label, cwd: firstRoot(), shell, task: shellQuote(row.program), sessionId: null },
  });
}

export function accountItems(engines: EngineDetection[] | null): MenuItem[] {
  const rows = accountRows(engines);
  if (!rows.length) return [];
  return rows.map((row) => ({
    label: row.label,
    detail: row.state,
    submenu: [{ label: row.action, run: () => openInTerminal(row) }],
  }));
}
