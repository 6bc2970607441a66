import { registerCommands } from "../../commands/registry";
import { registerPaneKind } from "../../layout/registry";
import { openToolPane } from "../../shell/panes";
import { OutputPane } from "./OutputPane";

registerPaneKind({ type: "output", component: OutputPane });
registerCommands([
  { id: "workbench.action.output.toggleOutput", title: "Show Output", category: "View", keybinding: "ctrl+shift+u", run: () => openToolPane("output", "Output") },
]);
