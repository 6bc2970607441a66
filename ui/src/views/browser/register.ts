import { api } from "../../api";
import { registerCommands } from "../../commands/registry";
import { dockApi } from "../../layout/dock";
import { registerPaneKind } from "../../layout/registry";
import { BrowserPane, focusAddressBar } from "./BrowserPane";
import { BROWSER_PANE, startBrowserListeners } from "./events";
import { FOCUS_ADDRESS_COMMAND } from "./life";
import { startAgentPaneListener } from "./agent_panes";
import { browserCommands } from "./commands";

const activeBrowser = (): string | null => {
  const panel = dockApi()?.activePanel;
  return panel && panel.api.component === BROWSER_PANE ? panel.id : null;
};

// The page stays loaded while another tab covers the pane: its element stays and is only hidden.
registerPaneKind({
  type: BROWSER_PANE,
  component: BrowserPane,
  keepMounted: true,
  focusView: (pane) => void api.browser.browser_focus({ pane }).catch(() => {}),
});
registerCommands([
  {
    id: FOCUS_ADDRESS_COMMAND,
    title: "Focus Address Bar",
    category: "Browser",
    keybinding: "ctrl+l",
    when: () => activeBrowser() !== null,
    run: () => {
      const pane = activeBrowser();
      if (pane) focusAddressBar(pane);
    },
  },
  ...browserCommands(),
]);
startBrowserListeners();
startAgentPaneListener();
