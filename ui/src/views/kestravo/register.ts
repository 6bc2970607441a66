import { lazyView } from "../../layout/lazy_view";
import { registerCommands } from "../../commands/registry";
import { registerPaneKind, registerSideView } from "../../layout/registry";
import { chooseSideView, useUi } from "../../ui/store";
import { newMission, PANE_TYPE } from "./open";

// Loaded the first time each is shown.
const KestravoPane = lazyView(() => import("./KestravoPane").then((m) => m.KestravoPane));
const KestravoView = lazyView(() => import("./KestravoView").then((m) => m.KestravoView));

registerSideView({ id: "kestravo", title: "KESTRAVO", component: KestravoView });
// A mission's pane keeps its scroll position, open task and plan edits while another tab covers it.
registerPaneKind({ type: PANE_TYPE, component: KestravoPane, keepMounted: true });

registerCommands([
  {
    id: "zolt.view.kestravo",
    title: "Show KESTRAVO",
    category: "View",
    run: () => useUi.setState({ sidebarVisible: true, sidebarView: "kestravo", settingsOpen: false }),
  },
  { id: "zolt.kestravo.new", title: "New Mission…", category: "KESTRAVO", run: newMission },
  { id: "zolt.kestravo.toggle", title: "Toggle KESTRAVO View", category: "KESTRAVO", run: () => chooseSideView("kestravo") },
]);
