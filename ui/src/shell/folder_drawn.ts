// When the opened folder is on the screen: the Explorer, when it is the side view shown, has drawn the
// first listing of each root (or its error). The start counts the workbench interactive only then,
// so that opening the folder in fewer steps cannot move the mark ahead of what the user sees.

import { useUi } from "../ui/store";
import { useTree } from "../views/explorer/tree";
import { useWorkspace } from "../workspace/store";

function explorerShown(): boolean {
  const ui = useUi.getState();
  return ui.sidebarVisible && ui.sidebarView === "explorer";
}

function rootsListed(): boolean {
  const { roots } = useWorkspace.getState();
  const { children, errors, expanded } = useTree.getState();
  // A root folded by the saved session shows no rows to wait for.
  return roots.every((root) => expanded[root] === false || root in children || root in errors);
}

export function folderDrawn(): Promise<void> {
  return new Promise((resolve) => {
    // The listing's state is drawn by React's next commit, which runs before a new task.
    const done = () => setTimeout(resolve, 0);
    if (!explorerShown() || rootsListed()) return done();
    const check = () => {
      if (explorerShown() && !rootsListed()) return;
      offTree();
      offUi();
      offWs();
      done();
    };
    const offTree = useTree.subscribe(check);
    const offUi = useUi.subscribe(check);
    const offWs = useWorkspace.subscribe(check);
  });
}
