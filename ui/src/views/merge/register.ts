import { lazyView } from "../../layout/lazy_view";
import { registerPaneKind, type TabState } from "../../layout/registry";
import { askCloseEditor } from "../editor/close";
import { useDocuments } from "../editor/documents";
import { registerMergeConflictCommands } from "./commands";
import type { MergeParams } from "./MergePane";

// Loaded the first time it is shown.
const MergePane = lazyView(() => import("./MergePane").then((m) => m.MergePane));

// The result is the working file itself: the tab carries its unsaved mark and closing asks first.
function useMergeTabState(_paneId: string, params: Partial<MergeParams>): TabState {
  const dirty = useDocuments((s) => (params.path ? !!s.docs[params.path]?.dirty : false));
  return { dirty };
}

registerPaneKind({
  type: "merge",
  component: MergePane,
  beforeClose: (_paneId, params: Partial<MergeParams>) => askCloseEditor(String(params?.path ?? "")),
  useTabState: useMergeTabState,
});

registerMergeConflictCommands();
