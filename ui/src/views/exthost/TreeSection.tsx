// One extension tree view inside its container: rows fetched from the host parent by parent as they
// open, the host's refreshes and reveals, tooltips resolved on hover, and a click that opens a row
// and runs its item's command.
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../bridge";
import { extHost } from "../../exthost/runtime";
import { hostLog } from "../../exthost/store";
import { useHostViews } from "../../exthost/views_store";
import { useViewActivation } from "./view_activation";
import { notify } from "../../ui/notify";
import {
  collapseAll,
  emptyTree,
  invalidate,
  isOpen,
  reveal,
  rows,
  select,
  setChildren,
  setError,
  setExpanded,
  toLoad,
  type TreeItemRecord,
  type TreeModel,
} from "./tree_model";

export function TreeSection({ viewId, visible }: { viewId: string; visible: boolean }) {
  const { running, activated } = useViewActivation(viewId);
  const info = useHostViews((s) => s.trees[viewId]);
  const [model, setModel] = useState<TreeModel>(emptyTree);
  // Fetches under way by parent; a refresh starts a new generation whose answers alone count.
  const inflight = useRef(new Set<string>());
  const generation = useRef(0);


  const version = info?.version ?? 0;
  useEffect(() => {
    generation.current++;
    inflight.current.clear();
    setModel((m) => invalidate(m, info?.refreshed ?? null));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [version, running]);

  useEffect(() => {
    // Fetching waits for the activation, so a tree left from an earlier host is never asked.
    if (!info || !running || !activated) return;
    for (const parent of toLoad(model)) {
      if (inflight.current.has(parent)) continue;
      inflight.current.add(parent);
      const started = generation.current;
      extHost.call<TreeItemRecord[] | null>("tree.children", [viewId, parent || null]).then(
        (records) => {
          if (started !== generation.current) return;
          inflight.current.delete(parent);
          setModel((m) => setChildren(m, parent, Array.isArray(records) ? records : []));
        },
        (error) => {
          if (started !== generation.current) return;
          inflight.current.delete(parent);
          setModel((m) => setError(m, parent, errorMessage(error)));
        },
      );
    }
  }, [model, info, running, activated, viewId]);

  const revealSeq = info?.reveal?.seq;
  useEffect(() => {
    const asked = useHostViews.getState().trees[viewId]?.reveal;
    if (asked) setModel((m) => reveal(m, asked.chain, asked));
  }, [revealSeq, viewId]);

  useEffect(() => {
    if (info) extHost.notify("tree.event", [viewId, "visibility", visible]);
  }, [visible, !!info, viewId]);

  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (!model.selected) return;
    list.current?.querySelector(`[data-handle="${CSS.escape(model.selected)}"]`)?.scrollIntoView({ block: "nearest" });
  }, [model.selected, revealSeq]);

  if (!running) return <p className="zv-muted">The extension host is not running.</p>;
  if (!info) return <p className="zv-muted">{activated ? "There is no data provider registered that can provide view data." : "Loading…"}</p>;

  const toggle = (node: TreeItemRecord) => {
    const open = !isOpen(model, node.handle);
    setModel((m) => setExpanded(m, node.handle, open));
    extHost.notify("tree.event", [viewId, open ? "expand" : "collapse", node.handle]);
  };
  const click = (node: TreeItemRecord) => {
    setModel((m) => select(m, node.handle));
    extHost.notify("tree.event", [viewId, "selection", [node.handle]]);
    if (node.collapsibleState) toggle(node);
    if (node.command) {
      extHost.call("commands.executeRef", [node.command.ref]).catch((error) => {
        const text = `${node.command?.id}: ${errorMessage(error)}`;
        hostLog("error", text);
        notify("error", text);
      });
    }
  };
  const resolve = (node: TreeItemRecord) => {
    if (!node.resolvable) return;
    setModel((m) => (m.nodes[node.handle] ? { ...m, nodes: { ...m.nodes, [node.handle]: { ...node, resolvable: false } } } : m));
    extHost.call<TreeItemRecord | null>("tree.resolve", [viewId, node.handle]).then(
      (record) => {
        if (!record) return;
        setModel((m) => (m.nodes[node.handle] ? { ...m, nodes: { ...m.nodes, [node.handle]: { ...m.nodes[node.handle], ...record, resolvable: false } } } : m));
      },
      () => {},
    );
  };

  return (
    <div className="zv-ext-tree" data-tree={viewId}>
      {(info.description || info.showCollapseAll) && (
        <div className="zv-ext-tree-bar" style={{ display: "flex", alignItems: "center", gap: 6, padding: "0 8px" }}>
          {info.description && <span className="zv-muted">{info.description}</span>}
          {info.showCollapseAll && (
            <button type="button" className="zv-icon" style={{ marginLeft: "auto" }} title="Collapse All" aria-label="Collapse All" onClick={() => setModel((m) => collapseAll(m))}>
              <span className="codicon codicon-collapse-all" />
            </button>
          )}
        </div>
      )}
      {info.message && <p className="zv-muted zv-ext-tree-message">{info.message}</p>}
      <ul className="zv-tree" role="tree" aria-label={info.title ?? viewId} ref={list} style={{ listStyle: "none", margin: 0, padding: 0 }}>
        {rows(model).map((row) => {
          if (row.kind === "loading") return <li key={`loading:${row.parent}`} className="zv-row zv-muted" style={indent(row.depth)}>Loading…</li>;
          if (row.kind === "error") return <li key={`error:${row.parent}`} className="zv-row zv-error" style={indent(row.depth)}>{row.message}</li>;
          const { node } = row;
          return (
            <li
              key={node.handle}
              className={`zv-row${model.selected === node.handle ? " selected" : ""}`}
              role="treeitem"
              aria-level={row.depth + 1}
              aria-expanded={node.collapsibleState ? row.expanded : undefined}
              aria-selected={model.selected === node.handle}
              data-handle={node.handle}
              title={node.tooltip ?? node.label}
              style={indent(row.depth)}
              onMouseEnter={() => resolve(node)}
              onClick={() => click(node)}
            >
              <span className={`codicon ${node.collapsibleState ? `codicon-chevron-${row.expanded ? "down" : "right"}` : "zv-no-chevron"}`} />
              {node.icon && <span className={`codicon codicon-${node.icon.id.replace(/[^\w-]/g, "")}`} aria-hidden />}
              <span className="zv-name">{node.label}</span>
              {node.description && (
                <span className="zv-muted zv-ext-tree-description" style={{ fontSize: "0.9em" }}>
                  {node.description}
                </span>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

const indent = (depth: number) => ({ paddingLeft: 4 + depth * 12 });
