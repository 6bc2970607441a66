import { lazyView } from "../../layout/lazy_view";
import { registerPaneKind } from "../../layout/registry";

// Loaded the first time it is shown.
const ReviewPane = lazyView(() => import("./ReviewPane").then((m) => m.ReviewPane));

// The pane keeps its state (results, open diffs) while another tab covers it.
registerPaneKind({ type: "review", component: ReviewPane, keepMounted: true });
