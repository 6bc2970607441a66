// The frame of one extension webview page (a panel, a webview view or a custom editor), served by the
// back end's pages server under the page's own unguessable address; it runs in its own origin,
// without the bridge, and talks to the host only through the window's messages.
import { useEffect, useRef } from "react";
import type { WebviewPanel } from "../../exthost/store";
import { attachFrame, detachFrame } from "../../exthost/webview_frame";

export function WebviewFrame({ panel }: { panel: WebviewPanel & { url: string } }) {
  const frame = useRef<HTMLIFrameElement>(null);
  useEffect(() => {
    const window = frame.current?.contentWindow;
    if (!window) return;
    attachFrame(panel.handle, window, panel.url);
    return () => detachFrame(panel.handle, window);
  }, [panel.handle, panel.url]);
  return (
    <iframe
      ref={frame}
      key={panel.url}
      title={panel.title}
      src={panel.url}
      style={{ border: "none", width: "100%", height: "100%", background: "var(--bg, #fff)" }}
      sandbox={panel.scripts ? "allow-scripts allow-same-origin allow-forms allow-popups allow-downloads" : "allow-same-origin"}
      allow="clipboard-read; clipboard-write"
    />
  );
}

// A fresh handle for a webview the page opens itself (views, custom editors): 32 random hex digits.
export function newWebviewHandle(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
