import { registerPaneKind } from "../../layout/registry";
import { EditorPane } from "./EditorPane";

registerPaneKind({ type: "editor", component: EditorPane });
