// Where a file opened in an editor goes. A file opened for a look (one click in the tree, a search
// hit) shows in the preview tab, whose title is in italics, and the next such file takes that tab
// over; a file opened for good, an edit, or a double click on the tab keeps it.

export interface EditorTab {
  id: string;
  path: string;
  preview: boolean;
  // The group the tab lies in.
  group?: string;
}

export type OpenDecision =
  // The file is open already: bring that tab forward, making it permanent when asked to.
  | { action: "activate"; id: string; pin: boolean }
  // Show the file in this preview tab instead of the file it shows now.
  | { action: "replace"; id: string }
  | { action: "open" };

export function decideOpen(
  tabs: readonly EditorTab[],
  path: string,
  preview: boolean,
  hasUnsavedChanges: (path: string) => boolean,
  activeGroup?: string,
): OpenDecision {
  const open = tabs.find((t) => t.path === path && t.group === activeGroup) ?? tabs.find((t) => t.path === path);
  if (open) return { action: "activate", id: open.id, pin: !preview && open.preview };
  if (!preview) return { action: "open" };
  const reusable = tabs.filter((t) => t.preview && !hasUnsavedChanges(t.path));
  const target = reusable.find((t) => t.group === activeGroup) ?? reusable[0];
  return target ? { action: "replace", id: target.id } : { action: "open" };
}

// A preview whose document got unsaved changes stays: it becomes a permanent tab.
export function previewKeptByEdit(preview: boolean | undefined, dirty: boolean | undefined): boolean {
  return !!preview && !!dirty;
}
