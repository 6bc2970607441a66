// An editor extension's view container in the side bar ("ext:" ids): its views, each drawn by the
// extension through the host (a tree, or a webview view in a frame).
import { useHostViews } from "../../exthost/views_store";
import type { ContributedContainer, ContributedView } from "./containers";
import { TreeSection } from "./TreeSection";
import { WebviewViewSection } from "./WebviewViewSection";

function SectionTitle({ viewId, name }: { viewId: string; name: string }) {
  const tree = useHostViews((s) => s.trees[viewId]);
  const title = tree?.title ?? name;
  return (
    <h3 className="zv-section-title">
      {title}
      {tree?.badge && (
        <span className="zv-badge" title={tree.badge.tooltip}>
          {tree.badge.value}
        </span>
      )}
    </h3>
  );
}

// The sections of an extension's views, each drawn by the extension (a tree, or a webview view).
export function ExtensionViewSections({ views, visible }: { views: ContributedView[]; visible: boolean }) {
  return (
    <>
      {views.map((view) => (
        <section key={view.id} data-ext-view={view.id} className={view.type === "webview" ? "zv-ext-section zv-ext-webview-section" : "zv-ext-section"}>
          <SectionTitle viewId={view.id} name={view.name} />
          {view.type === "webview" ? (
            <WebviewViewSection viewId={view.id} name={view.name} visible={visible} />
          ) : (
            <TreeSection viewId={view.id} visible={visible} />
          )}
        </section>
      ))}
    </>
  );
}

export function ContainerView({ container, visible = true }: { container: ContributedContainer; visible?: boolean }) {
  return (
    <div className="zv-view zv-ext-container" data-view={container.viewId}>
      <div className="view-title">{container.title.toUpperCase()}</div>
      {container.views.length === 0 && <p className="zv-muted">This extension contributes no views here.</p>}
      <ExtensionViewSections views={container.views} visible={visible} />
    </div>
  );
}
