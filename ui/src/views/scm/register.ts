import { lazyView } from "../../layout/lazy_view";
import { bridgePresent, listen } from "../../bridge";
import { registerCommands } from "../../commands/registry";
import { registerPaneKind, registerSideView } from "../../layout/registry";
import { useWorkspace } from "../../workspace/store";
import { clearScm, refreshScm, scmWatched } from "./store";
import { runSync, syncRepoRoot } from "./sync";

// Loaded the first time each is shown.
const ScmPane = lazyView(() => import("./ScmView").then((m) => m.ScmPane));
const ScmView = lazyView(() => import("./ScmView").then((m) => m.ScmView));

registerSideView({ id: "scm", title: "Source Control", component: ScmView });

// The same view as a pane of the canvas.
registerPaneKind({ type: "git", component: ScmPane });

registerCommands([
  {
    id: "git.refresh",
    title: "Refresh",
    category: "Git",
    when: () => useWorkspace.getState().roots.length > 0,
    run: () => refreshScm(),
  },
  {
    id: "git.pull",
    title: "Pull",
    category: "Git",
    when: () => syncRepoRoot() !== null,
    run: () => runSync("pull"),
  },
  {
    id: "git.push",
    title: "Push",
    category: "Git",
    when: () => syncRepoRoot() !== null,
    run: () => runSync("push"),
  },
]);

// A shown view follows file changes (settled for a moment) and the window getting the focus; the
// frame keeps the badge's own count. Closing the folder empties the view.
if (bridgePresent()) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const soon = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (scmWatched() && useWorkspace.getState().roots.length > 0) void refreshScm();
    }, 400);
  };
  void listen("fs-changed", soon).catch(() => {});
  window.addEventListener("focus", soon);
  useWorkspace.subscribe((state, previous) => {
    if (state.roots !== previous.roots && state.roots.length === 0) clearScm();
  });
}
