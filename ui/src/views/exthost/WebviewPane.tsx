// The "webview" pane: an extension's webview panel in a frame served by the back end's pages server
// under the panel's own unguessable address. The frame runs in its own origin, without the bridge.
import { useEffect, useRef } from "react";
import type { PaneProps } from "../../layout/registry";
import { extHost } from "../../exthost/runtime";
import { useExtHost } from "../../exthost/store";
import { attachFrame, detachFrame } from "../../exthost/webview_frame";

export function WebviewPane({ params, setTitle, active }: PaneProps<{ handle?: string }>) {
  const handle = String(params.handle ?? "");
  const panel = useExtHost((s) => s.webviews[handle]);
  const frame = useRef<HTMLIFrameElement>(null);
  useEffect(() => {
    if (panel?.title) setTitle(panel.title);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [panel?.title]);
  useEffect(() => {
    if (!panel) return;
    extHost.notify("webview.viewState", [handle, { active, visible: true }]);
  }, [active, handle, !!panel]);
  useEffect(() => {
    const window = frame.current?.contentWindow;
    if (!window || !panel?.url) return;
    attachFrame(handle, window, panel.url);
    return () => detachFrame(handle, window);
  }, [handle, panel?.url]);
  if (!panel) {
    return (
      <div className="zv-pane placeholder" data-pane="webview" data-handle={handle}>
        <p>This webview is closed: its extension is not running.</p>
      </div>
    );
  }
  if (!panel.url) {
    return (
      <div className="zv-pane placeholder" data-pane="webview" data-handle={handle}>
        <p>Loading…</p>
      </div>
    );
  }
  return (
    <div className="zv-pane zv-webview" data-pane="webview" data-handle={handle} data-extension={panel.extensionId}>
      <iframe
        ref={frame}
        key={panel.url}
        title={panel.title}
        src={panel.url}
        style={{ border: "none", width: "100%", height: "100%", background: "var(--bg, #fff)" }}
        sandbox={panel.scripts ? "allow-scripts allow-same-origin allow-forms allow-popups allow-downloads" : "allow-same-origin"}
        allow="clipboard-read; clipboard-write"
      />
    </div>
  );
}
