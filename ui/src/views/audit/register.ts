import { lazyView } from "../../layout/lazy_view";
import { registerPaneKind } from "../../layout/registry";

// Loaded the first time it is shown.
const AuditPane = lazyView(() => import("./AuditPane").then((m) => m.AuditPane));

registerPaneKind({ type: "audit", component: AuditPane });
