import { registerCommands } from "../../commands/registry";
import { registerPaneKind, registerStatusItem } from "../../layout/registry";
import { openToolPane } from "../../shell/panes";
import "./problems.css";
import { ProblemsPane } from "./ProblemsPane";
import { ProblemsStatus } from "./ProblemsStatus";

registerPaneKind({ type: "problems", component: ProblemsPane });
registerStatusItem({ id: "problems", component: ProblemsStatus });
registerCommands([
  { id: "workbench.actions.view.problems", title: "Open Problems Pane", category: "View", keybinding: "ctrl+shift+m", run: () => openToolPane("problems", "Problems") },
]);
