import { lazyView } from "../../layout/lazy_view";
import { registerPaneKind } from "../../layout/registry";

// Loaded the first time it is shown.
const ExtensionPane = lazyView(() => import("./ExtensionPane").then((m) => m.ExtensionPane));

registerPaneKind({ type: "extension", component: ExtensionPane });
