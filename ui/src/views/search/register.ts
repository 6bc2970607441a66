import { registerPaneKind, registerSideView } from "../../layout/registry";
import { SearchView } from "./SearchView";

registerSideView({ id: "search", title: "Search", component: SearchView });
registerPaneKind({ type: "search", component: SearchView });
