import { registerPaneKind, registerStatusItem, type TabState } from "../../layout/registry";
import { askCloseEditor } from "./close";
import { useDocuments } from "./documents";
import { EditorPane } from "./EditorPane";
import { EditorStatusItems } from "./EditorStatusItems";
import { registerEditorCommands } from "./commands";

function useEditorTabState(_paneId: string, params: { path?: string; preview?: boolean }): TabState {
  const dirty = useDocuments((s) => (params.path ? !!s.docs[params.path]?.dirty : false));
  return { preview: !!params.preview, dirty };
}

registerPaneKind({
  type: "editor",
  component: EditorPane,
  beforeClose: (_paneId, params) => askCloseEditor(String(params?.path ?? "")),
  useTabState: useEditorTabState,
});

registerStatusItem({ id: "editor", place: "editor", component: EditorStatusItems });

registerEditorCommands();
