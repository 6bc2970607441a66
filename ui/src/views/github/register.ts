// GitHub in the page: the "Show GitHub" command, and the connection read once the page starts so the
// Accounts menu knows it.
import { bridgePresent, listen } from "../../bridge";
import { registerCommands } from "../../commands/registry";
import { setGithubShower } from "../../github/accounts";
import { overviewAfterGitChange, refreshConnection } from "../../github/store";
import { chooseSideView, useUi } from "../../ui/store";
import { useWorkspace } from "../../workspace/store";

// The GitHub section lives in the Source Control view; without a folder, that view asks for one first.
function showGithub(): void {
  const ui = useUi.getState();
  if (!(ui.sidebarVisible && ui.sidebarView === "scm")) chooseSideView("scm");
  requestAnimationFrame(() => document.querySelector(".zv-github")?.scrollIntoView({ block: "nearest" }));
}

setGithubShower(showGithub);

registerCommands([
  {
    id: "github.show",
    title: "Show GitHub",
    category: "GitHub",
    when: () => useWorkspace.getState().roots.length > 0,
    run: () => showGithub(),
  },
]);

if (bridgePresent()) {
  void refreshConnection();
  // Git changes come in bursts (a remote added writes the config, then the fetch its refs): asked once
  // they settle.
  let timer: ReturnType<typeof setTimeout> | undefined;
  void listen<{ gitChanged?: boolean }>("fs-changed", (change) => {
    if (!change?.gitChanged) return;
    clearTimeout(timer);
    timer = setTimeout(overviewAfterGitChange, 400);
  }).catch(() => {});
}
