// An editor extension's view container in the side bar ("ext:" ids): its views, each drawn by the
// extension through the host (a tree, or a webview view in a frame).
import { useEffect, useState } from "react";
import { errorMessage } from "../../bridge";
import { extHost } from "../../exthost/runtime";
import { useExtHost } from "../../exthost/store";
import type { ContributedContainer } from "./containers";

interface TreeItem {
  handle?: string;
  label?: string | { label: string };
  description?: string;
}

function TreeSection({ viewId }: { viewId: string }) {
  const running = useExtHost((s) => s.state === "running");
  const [items, setItems] = useState<TreeItem[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    if (!running) return;
    let live = true;
    void (async () => {
      try {
        await extHost.call("activate", [`onView:${viewId}`]).catch(() => {});
        const children = await extHost.call<TreeItem[] | null>("tree.children", [viewId, null]);
        if (live) setItems(Array.isArray(children) ? children : []);
      } catch (error) {
        if (live) setProblem(errorMessage(error));
      }
    })();
    return () => {
      live = false;
    };
  }, [running, viewId]);
  if (!running) return <p className="zv-muted">The extension host is not running.</p>;
  if (problem) return <p className="zv-muted">{problem}</p>;
  if (!items) return <p className="zv-muted">Loading…</p>;
  if (!items.length) return <p className="zv-muted">Nothing to show.</p>;
  return (
    <ul className="zv-tree">
      {items.map((item, i) => (
        <li key={item.handle ?? i}>
          {typeof item.label === "string" ? item.label : (item.label?.label ?? "")}
          {item.description ? <span className="zv-muted"> {item.description}</span> : null}
        </li>
      ))}
    </ul>
  );
}

export function ContainerView({ container }: { container: ContributedContainer }) {
  return (
    <div className="zv-view zv-ext-container" data-view={container.viewId}>
      <div className="view-title">{container.title.toUpperCase()}</div>
      {container.views.length === 0 && <p className="zv-muted">This extension contributes no views here.</p>}
      {container.views.map((view) => (
        <section key={view.id} data-ext-view={view.id}>
          <h3 className="zv-section-title">{view.name}</h3>
          <TreeSection viewId={view.id} />
        </section>
      ))}
    </div>
  );
}
