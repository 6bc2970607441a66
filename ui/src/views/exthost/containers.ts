// The view containers that editor extensions contribute to the activity bar, read from their
// manifests; each becomes a side view with the id "ext:" and the container's id. Views contributed to
// the built-in Explorer and Source Control containers become sections of those views.

import type { InstalledExtension } from "../../exthost/installed";

export interface ContributedContainer {
  viewId: string;
  extensionId: string;
  title: string;
  // A view is a tree unless its manifest says "webview".
  views: { id: string; name: string; type: "tree" | "webview" }[];
}

export type ContributedView = ContributedContainer["views"][number];

function viewsOf(views: unknown): ContributedView[] {
  return (Array.isArray(views) ? views : [])
    .filter((v) => v && typeof v.id === "string")
    .map((v) => ({
      id: v.id as string,
      name: typeof v.name === "string" ? v.name : (v.id as string),
      type: v.type === "webview" ? ("webview" as const) : ("tree" as const),
    }));
}

type Contributes = { viewsContainers?: { activitybar?: unknown }; views?: Record<string, unknown> };
const contributesOf = (extension: InstalledExtension) => (extension.manifest as { contributes?: Contributes }).contributes;

// The views enabled extensions contribute to the built-in container `container` ("explorer", "scm").
export function builtInContainerViews(list: InstalledExtension[], off: (id: string) => boolean, container: "explorer" | "scm"): ContributedView[] {
  return list.filter((extension) => !off(extension.id)).flatMap((extension) => viewsOf(contributesOf(extension)?.views?.[container]));
}

export function contributedContainers(list: InstalledExtension[], off: (id: string) => boolean): ContributedContainer[] {
  const out: ContributedContainer[] = [];
  for (const extension of list) {
    if (off(extension.id)) continue;
    const contributes = contributesOf(extension);
    const containers = contributes?.viewsContainers?.activitybar;
    if (!Array.isArray(containers)) continue;
    for (const container of containers) {
      if (!container || typeof container.id !== "string") continue;
      const views = contributes?.views?.[container.id];
      out.push({
        viewId: `ext:${container.id}`,
        extensionId: extension.id,
        title: typeof container.title === "string" ? container.title : container.id,
        views: viewsOf(views),
      });
    }
  }
  return out;
}
