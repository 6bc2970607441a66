import { lazyView } from "../../layout/lazy_view";
import { registerSideView } from "../../layout/registry";

// Loaded the first time it is shown.
const ExtensionsView = lazyView(() => import("./ExtensionsView").then((m) => m.ExtensionsView));

registerSideView({ id: "extensions", title: "Extensions", component: ExtensionsView });
import "./developer_commands";
