import { registerPaneKind } from "../../layout/registry";
import { ReviewPane } from "./ReviewPane";

// The pane keeps its state (results, open diffs) while another tab covers it.
registerPaneKind({ type: "review", component: ReviewPane, keepMounted: true });
