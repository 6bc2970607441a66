import { lazyView } from "../../layout/lazy_view";
import { registerCommands } from "../../commands/registry";
import { registerPaneKind } from "../../layout/registry";
import { openToolPane } from "../../shell/panes";

// Loaded the first time it is shown.
const OutputPane = lazyView(() => import("./OutputPane").then((m) => m.OutputPane));

registerPaneKind({ type: "output", component: OutputPane });
registerCommands([
  { id: "workbench.action.output.toggleOutput", title: "Show Output", category: "View", keybinding: "ctrl+shift+u", run: () => openToolPane("output", "Output") },
]);
