import { registerPaneKind } from "../../layout/registry";
import { askCloseEditor } from "./close";
import { EditorPane } from "./EditorPane";

registerPaneKind({
  type: "editor",
  component: EditorPane,
  beforeClose: (_paneId, params) => askCloseEditor(String(params?.path ?? "")),
});
