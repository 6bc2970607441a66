// Opening a conflicted file in the merge editor: an open merge of the same file is brought forward.
import { openPane } from "../../layout/open_pane";
import { basename } from "../common/paths";

export function mergeTitle(path: string): string {
  return `Merging: ${basename(path)}`;
}

export function openMerge(path: string): void {
  openPane({ type: "merge", params: { path }, title: mergeTitle(path), reuseKey: `merge:${path}` });
}
