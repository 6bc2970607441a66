import { registerPaneKind } from "../../layout/registry";
import { ExtensionPane } from "./ExtensionPane";

registerPaneKind({ type: "extension", component: ExtensionPane });
