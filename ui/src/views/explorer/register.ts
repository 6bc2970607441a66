import { registerPaneKind, registerSideView } from "../../layout/registry";
import { ExplorerView } from "./ExplorerView";

registerSideView({ id: "explorer", title: "Explorer", component: ExplorerView });
registerPaneKind({ type: "explorer", component: ExplorerView });
