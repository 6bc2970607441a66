import { lazyView } from "../../layout/lazy_view";
import { registerCommands } from "../../commands/registry";
import { registerPaneKind, registerStatusItem } from "../../layout/registry";
import { openToolPane } from "../../shell/panes";
import "./problems.css";
import { ProblemsStatus } from "./ProblemsStatus";

// Loaded the first time it is shown.
const ProblemsPane = lazyView(() => import("./ProblemsPane").then((m) => m.ProblemsPane));

registerPaneKind({ type: "problems", component: ProblemsPane });
registerStatusItem({ id: "problems", place: "problems", component: ProblemsStatus });
registerCommands([
  { id: "workbench.actions.view.problems", title: "Open Problems Pane", category: "View", keybinding: "ctrl+shift+m", run: () => openToolPane("problems", "Problems") },
]);
