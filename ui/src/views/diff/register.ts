import { registerPaneKind } from "../../layout/registry";
import { DiffPane } from "./DiffPane";

registerPaneKind({ type: "diff", component: DiffPane });
