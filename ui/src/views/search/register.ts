import { lazyView } from "../../layout/lazy_view";
import { registerPaneKind, registerSideView } from "../../layout/registry";

// Loaded the first time it is shown.
const SearchView = lazyView(() => import("./SearchView").then((m) => m.SearchView));

registerSideView({ id: "search", title: "Search", component: SearchView });
registerPaneKind({ type: "search", component: SearchView });
