// A webview view inside its container: the page opens a webview under a fresh handle and the
// extension's provider fills it; the view is dropped when the section goes (or the host stops).
import { useEffect, useState } from "react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { extHost } from "../../exthost/runtime";
import { removeWebview, setWebview, useExtHost } from "../../exthost/store";
import { useHostViews } from "../../exthost/views_store";
import { detachFrame } from "../../exthost/webview_frame";
import { useViewActivation } from "./view_activation";
import { newWebviewHandle, WebviewFrame } from "./WebviewFrame";

export function WebviewViewSection({ viewId, name, visible }: { viewId: string; name: string; visible: boolean }) {
  const { running, activated } = useViewActivation(viewId);
  const provider = useHostViews((s) => s.webviewViews[viewId]);
  const [handle] = useState(newWebviewHandle);
  const panel = useExtHost((s) => s.webviews[handle]);
  const [problem, setProblem] = useState<string | null>(null);


  const owner = provider?.extensionId ?? null;
  useEffect(() => {
    if (!running || !activated || !provider || !owner) return;
    let live = true;
    setProblem(null);
    setWebview(handle, { extensionId: owner, viewType: viewId, title: name, url: null, roots: [], scripts: false, kind: "view" });
    extHost.call("webview.resolveView", [viewId, handle, null]).catch((error) => live && setProblem(errorMessage(error)));
    return () => {
      live = false;
      extHost.notify("webview.disposed", [handle]);
      removeWebview(handle);
      detachFrame(handle);
      void api.exthost.exthost_page_remove({ handle }).catch(() => {});
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running, activated, owner, viewId, handle]);

  useEffect(() => {
    if (panel) extHost.notify("webview.viewState", [handle, { active: visible, visible }]);
  }, [visible, !!panel, handle]);

  if (!running) return <p className="zv-muted">The extension host is not running.</p>;
  if (problem) return <p className="zv-muted">{problem}</p>;
  if (!provider) return <p className="zv-muted">{activated ? "No extension provides this view." : "Loading…"}</p>;
  if (!panel?.url) return <p className="zv-muted">Loading…</p>;
  return (
    <div className="zv-ext-webview-view" data-webview-view={viewId} data-handle={handle} style={{ height: 320, display: "flex" }}>
      <WebviewFrame panel={{ ...panel, url: panel.url }} />
    </div>
  );
}
