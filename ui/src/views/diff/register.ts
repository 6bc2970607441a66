import { lazyView } from "../../layout/lazy_view";
import { registerPaneKind, type TabState } from "../../layout/registry";
import { askCloseEditor } from "../editor/close";
import { useDocuments } from "../editor/documents";
import type { DiffParams } from "./DiffPane";

// Loaded the first time it is shown.
const DiffPane = lazyView(() => import("./DiffPane").then((m) => m.DiffPane));

// A working-file diff edits the file itself: it carries the unsaved mark and asks before the last
// view of unsaved text closes.
function useDiffTabState(_paneId: string, params: Partial<DiffParams>): TabState {
  const dirty = useDocuments((s) => (!params.staged && params.path ? !!s.docs[params.path]?.dirty : false));
  return { dirty };
}

registerPaneKind({
  type: "diff",
  component: DiffPane,
  beforeClose: (_paneId, params: Partial<DiffParams>) =>
    params?.staged ? Promise.resolve(true) : askCloseEditor(String(params?.path ?? "")),
  useTabState: useDiffTabState,
});
