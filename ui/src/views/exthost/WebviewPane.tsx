// The "webview" pane: an extension's webview panel, or a file opened in an extension's custom editor
// (then the pane's parameters also name the file's `resource` and the editor's `viewType`).
import { useEffect, useState } from "react";
import { errorMessage } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { extHost } from "../../exthost/runtime";
import { useExtHost } from "../../exthost/store";
import { openFile } from "../editor/open_file";
import { isRevivable, revivePanel } from "../../exthost/webview_revival";
import { resolveCustomEditorPane, type CustomEditorParams } from "./custom_editor_open";
import { WebviewFrame } from "./WebviewFrame";

type Params = { handle?: string; extensionId?: string; title?: string; state?: unknown } & Partial<CustomEditorParams>;

const isCustom = (params: Params): params is CustomEditorParams =>
  typeof params.handle === "string" && typeof params.resource === "string" && typeof params.viewType === "string" && typeof params.path === "string";

export function WebviewPane({ params, setTitle, active }: PaneProps<Params>) {
  const handle = String(params.handle ?? "");
  const panel = useExtHost((s) => s.webviews[handle]);
  const running = useExtHost((s) => s.state === "running");
  const custom = isCustom(params);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    if (panel?.title) setTitle(panel.title);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [panel?.title]);
  useEffect(() => {
    if (!panel) return;
    extHost.notify("webview.viewState", [handle, { active, visible: true }]);
  }, [active, handle, !!panel]);
  // A custom editor's page is asked of the host whenever it runs and the page is not there (first
  // open, a restored layout, a restarted host).
  useEffect(() => {
    if (!custom || !running || useExtHost.getState().webviews[handle]) return;
    let live = true;
    setProblem(null);
    resolveCustomEditorPane(params).then(
      (title) => live && setTitle(title),
      (error) => live && setProblem(errorMessage(error)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [custom, running, handle]);
  // A panel kept in a restored layout is asked back of its extension once the host runs.
  const revivable = !custom && isRevivable(params);
  const [reviveProblem, setReviveProblem] = useState<string | null>(null);
  useEffect(() => {
    if (!revivable || !running || useExtHost.getState().webviews[handle]) return;
    let live = true;
    setReviveProblem(null);
    revivePanel(params as Parameters<typeof revivePanel>[0]).then(
      (title) => live && setTitle(title),
      (error) => live && setReviveProblem(errorMessage(error)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [revivable, running, handle]);
  if (custom && (problem || !running) && !panel) {
    return (
      <div className="zv-pane placeholder" data-pane="webview" data-handle={handle} data-view-type={params.viewType}>
        <p>{problem ?? "This editor needs the extension host, which is not running."}</p>
        <button type="button" className="zv-button" onClick={() => openFile(params.path, { text: true })}>
          Open as Text
        </button>
      </div>
    );
  }
  if (!panel) {
    return (
      <div className="zv-pane placeholder" data-pane="webview" data-handle={handle}>
        <p>{custom || (revivable && running && !reviveProblem) ? "Loading…" : reviveProblem ?? "This webview is closed: its extension is not running."}</p>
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
    <div
      className="zv-pane zv-webview"
      data-pane="webview"
      data-handle={handle}
      data-extension={panel.extensionId}
      data-view-type={custom ? params.viewType : undefined}
    >
      <WebviewFrame panel={{ ...panel, url: panel.url }} />
    </div>
  );
}
