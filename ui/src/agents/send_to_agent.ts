// "Send to Agent" of the Explorer: the chosen files and folders go into an agent's message box as
// paths, for the user to say what to do with them. Paths are the workspace's relative ones, which
// also hold in an agent's own worktree of the same repository.
import { dockApi } from "../layout/dock";
import { pickInPalette } from "../palette/state";
import { notify } from "../ui/notify";
import { relativePath } from "../views/common/paths";
import { agentPaneExtras, isAgentPane, targetAgentPane } from "./pane_actions";

// One path per entry, quoted when it holds white space or a quote, so the agent reads each as one.
export function pathMentions(paths: readonly string[], roots: string[]): string {
  return paths
    .map((path) => relativePath(roots, path) || ".")
    .map((p) => (/[\s"'\\]/.test(p) ? `"${p.replace(/(["\\])/g, "\\$1")}"` : p))
    .join(" ");
}

async function receiver(): Promise<string | null> {
  const panes = (dockApi()?.panels ?? []).map((p) => p.id).filter((id) => isAgentPane(id) && agentPaneExtras(id).insertText);
  const only = targetAgentPane(dockApi()?.activePanel?.id ?? null, panes);
  if (only) return only;
  if (panes.length === 0) {
    notify("info", "Start an agent first: Send to Agent puts the paths into its message box.");
    return null;
  }
  return pickInPalette(
    "Send to Agent",
    panes.map((id) => ({ label: dockApi()?.getPanel(id)?.title ?? id, value: id })),
  );
}

export async function sendPathsToAgent(paths: readonly string[], roots: string[]): Promise<void> {
  if (!paths.length) return;
  const pane = await receiver();
  if (!pane) return;
  dockApi()?.getPanel(pane)?.api.setActive();
  agentPaneExtras(pane).insertText?.(pathMentions(paths, roots));
}
