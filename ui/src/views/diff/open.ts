// Opening a file's diff: an open diff of the same file and side is brought forward; otherwise the
// diff opens as a tab beside the active (or first) editor or diff, and by the canvas's own placement
// only when no editor or diff is open.
import { dockApi, findPanel, openPaneNow, panelsOfType } from "../../layout/dock";
import { openPane } from "../../layout/open_pane";
import { basename } from "../common/paths";

export function diffTitle(path: string, staged: boolean): string {
  return `${basename(path)} (${staged ? "staged" : "changes"})`;
}

export function openDiff(path: string, staged: boolean): void {
  const request = { type: "diff", params: { path, staged }, title: diffTitle(path, staged) };
  if (!dockApi()) {
    openPane(request);
    return;
  }
  const diffs = panelsOfType("diff");
  const same = diffs.find((p) => {
    const params = (p.params ?? {}) as { path?: string; staged?: boolean };
    return params.path === path && !!params.staged === staged;
  });
  if (same) {
    same.api.setActive();
    return;
  }
  const active = dockApi()?.activePanel;
  const textual = (type: string) => type === "editor" || type === "diff";
  const beside = active && textual(active.api.component) ? active : [...panelsOfType("editor"), ...diffs][0];
  if (beside) findPanel(beside.id)?.api.setActive();
  openPaneNow({ ...request, placement: beside ? "tab" : "auto" });
}
