import { bridgePresent, listen } from "../../bridge";
import { registerPaneKind, registerSideView } from "../../layout/registry";
import { useWorkspace } from "../../workspace/store";
import { ScmPane, ScmView } from "./ScmView";
import { clearScm, refreshScm, useScm } from "./store";

registerSideView({ id: "scm", title: "Source Control", component: ScmView, useBadge: () => useScm((s) => s.changedCount) });

// The same view as a pane of the canvas.
registerPaneKind({ type: "git", component: ScmPane });

// The changed-file count stays current while the view is hidden: after file changes (settled for a
// moment), when the window gets the focus, and when the folder or its trust changes.
if (bridgePresent()) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const soon = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (useWorkspace.getState().roots.length > 0) void refreshScm();
    }, 400);
  };
  void listen("fs-changed", soon).catch(() => {});
  window.addEventListener("focus", soon);
  useWorkspace.subscribe((state, previous) => {
    if (state.roots === previous.roots && state.trust === previous.trust) return;
    if (state.roots.length === 0) clearScm();
    else soon();
  });
}
