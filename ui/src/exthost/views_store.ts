// What the extension host has registered for the side bar and the editor area: tree views (with the
// host's refreshes, updates and reveals waiting for the view to draw them), webview view providers and
// custom editor providers. The handlers of the host's "tree.*" and "webview.register*" methods live
// here too.

import { create } from "zustand";
import type { ExtHostConnection } from "./connection";

export interface TreeViewInfo {
  viewId: string;
  extensionId: string | null;
  showCollapseAll: boolean;
  canSelectMany: boolean;
  title: string | null;
  description: string | null;
  message: string | null;
  badge: { value: number; tooltip: string } | null;
  // Raised by every refresh; `refreshed` holds what changed (null: everything).
  version: number;
  refreshed: string[] | null;
  // The last reveal asked by the extension: the handles from the top level down.
  reveal: { chain: string[]; select: boolean; focus: boolean; expand: number; seq: number } | null;
}

export interface ViewsStore {
  trees: Record<string, TreeViewInfo>;
  webviewViews: Record<string, { extensionId: string | null }>;
  customEditors: Record<string, { extensionId: string | null }>;
}

const initial = (): ViewsStore => ({ trees: {}, webviewViews: {}, customEditors: {} });

export const useHostViews = create<ViewsStore>(initial);

export function resetHostViews(): void {
  useHostViews.setState(initial());
}

const str = (value: unknown): string | null => (typeof value === "string" ? value : null);

function patchTree(viewId: string, patch: (tree: TreeViewInfo) => Partial<TreeViewInfo>): void {
  useHostViews.setState((s) => {
    const tree = s.trees[viewId];
    if (!tree) return s;
    return { trees: { ...s.trees, [viewId]: { ...tree, ...patch(tree) } } };
  });
}

export interface ViewHandlerServices {
  // Brings the side view that holds the extension view `viewId` forward.
  showView(viewId: string): void;
}

let revealSeq = 0;

export function installViewHandlers(connection: ExtHostConnection, services: ViewHandlerServices): void {
  const on = connection.onRequest.bind(connection);
  on("tree.register", ([viewId, options]) => {
    const id = str(viewId);
    if (!id) return null;
    const opts = (options ?? {}) as Record<string, unknown>;
    useHostViews.setState((s) => ({
      trees: {
        ...s.trees,
        [id]: {
          viewId: id,
          extensionId: str(opts.extensionId),
          showCollapseAll: opts.showCollapseAll === true,
          canSelectMany: opts.canSelectMany === true,
          title: null,
          description: null,
          message: null,
          badge: null,
          version: (s.trees[id]?.version ?? 0) + 1,
          refreshed: null,
          reveal: null,
        },
      },
    }));
    return null;
  });
  on("tree.unregister", ([viewId]) => {
    useHostViews.setState((s) => {
      const trees = { ...s.trees };
      delete trees[String(viewId)];
      return { trees };
    });
    return null;
  });
  on("tree.refresh", ([viewId, handles]) => {
    const list = Array.isArray(handles) ? handles.filter((h): h is string => typeof h === "string") : null;
    patchTree(String(viewId), (tree) => ({ version: tree.version + 1, refreshed: list }));
    return null;
  });
  on("tree.update", ([viewId, change]) => {
    const c = (change ?? {}) as Record<string, unknown>;
    const patch: Partial<TreeViewInfo> = {};
    if ("title" in c) patch.title = str(c.title);
    if ("description" in c) patch.description = str(c.description);
    if ("message" in c) patch.message = str(c.message);
    if ("badge" in c) {
      const badge = c.badge as { value?: unknown; tooltip?: unknown } | null;
      patch.badge = badge && typeof badge.value === "number" ? { value: badge.value, tooltip: String(badge.tooltip ?? "") } : null;
    }
    patchTree(String(viewId), () => patch);
    return null;
  });
  on("tree.reveal", ([viewId, chain, options]) => {
    const id = String(viewId);
    if (!useHostViews.getState().trees[id] || !Array.isArray(chain)) return null;
    const o = (options ?? {}) as { select?: unknown; focus?: unknown; expand?: unknown };
    patchTree(id, () => ({
      reveal: {
        chain: chain.map(String),
        select: o.select !== false,
        focus: o.focus === true,
        expand: typeof o.expand === "number" ? o.expand : 0,
        seq: ++revealSeq,
      },
    }));
    services.showView(id);
    return null;
  });
  on("webview.registerView", ([viewId, extensionId]) => {
    const id = str(viewId);
    if (id) useHostViews.setState((s) => ({ webviewViews: { ...s.webviewViews, [id]: { extensionId: str(extensionId) } } }));
    return null;
  });
  on("webview.showView", ([viewId]) => {
    services.showView(String(viewId));
    return null;
  });
  on("webview.registerCustomEditor", ([viewType, extensionId]) => {
    const id = str(viewType);
    if (id) useHostViews.setState((s) => ({ customEditors: { ...s.customEditors, [id]: { extensionId: str(extensionId) } } }));
    return null;
  });
}
