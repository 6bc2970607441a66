import { registerPaneKind } from "../../layout/registry";
import { SessionPane } from "./SessionPane";

// The shell asks before a pane with a running process closes; the pane detaches when it goes.
registerPaneKind({ type: "session", component: SessionPane, keepMounted: true });
