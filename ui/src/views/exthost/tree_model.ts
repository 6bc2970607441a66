// The state of one extension tree view as the side bar draws it: items fetched from the host by
// parent on demand, which rows are open, the selection, and what a refresh from the host throws away.
// Pure functions over plain records, so the component stays a thin shell.

export interface TreeItemRecord {
  handle: string;
  label: string;
  description?: string;
  tooltip?: string;
  icon?: { id: string };
  // 0 a leaf, 1 collapsed, 2 expanded when first shown.
  collapsibleState: number;
  command?: { id: string; title: string; ref: string };
  contextValue?: string;
  // The host can fill in the tooltip or command when asked.
  resolvable?: boolean;
}

export const ROOT = "";

export interface TreeModel {
  nodes: Record<string, TreeItemRecord>;
  // Each item's parent ("" for the top level).
  parents: Record<string, string>;
  // The children of a parent once fetched; absent while unknown.
  children: Record<string, string[]>;
  // Open rows: the user's choice, else the item's own collapsible state. Kept across refreshes, so a
  // row that comes back with the same handle stays open.
  expanded: Record<string, boolean>;
  errors: Record<string, string>;
  selected: string | null;
}

export const emptyTree = (): TreeModel => ({ nodes: {}, parents: {}, children: {}, expanded: {}, errors: {}, selected: null });

export type TreeRow =
  | { kind: "item"; node: TreeItemRecord; depth: number; expanded: boolean }
  | { kind: "loading"; depth: number; parent: string }
  | { kind: "error"; depth: number; parent: string; message: string };

export const isOpen = (model: TreeModel, handle: string) => {
  const node = model.nodes[handle];
  if (!node || node.collapsibleState === 0) return false;
  return model.expanded[handle] ?? node.collapsibleState === 2;
};

// Removes what lies below `parent` (its children's records and theirs), keeping `parent` itself.
function dropBelow(model: TreeModel, parent: string): void {
  for (const child of model.children[parent] ?? []) {
    dropBelow(model, child);
    delete model.nodes[child];
    delete model.parents[child];
  }
  delete model.children[parent];
  delete model.errors[parent];
}

const copy = (model: TreeModel): TreeModel => ({
  nodes: { ...model.nodes },
  parents: { ...model.parents },
  children: { ...model.children },
  expanded: { ...model.expanded },
  errors: { ...model.errors },
  selected: model.selected,
});

export function setChildren(model: TreeModel, parent: string, records: TreeItemRecord[]): TreeModel {
  // Children of a parent that is no longer in the tree arrive too late to matter.
  if (parent !== ROOT && !model.nodes[parent]) return model;
  const next = copy(model);
  dropBelow(next, parent);
  next.children[parent] = records.map((r) => r.handle);
  for (const record of records) {
    next.nodes[record.handle] = record;
    next.parents[record.handle] = parent;
  }
  if (next.selected && !next.nodes[next.selected]) next.selected = null;
  return next;
}

export function setError(model: TreeModel, parent: string, message: string): TreeModel {
  const next = copy(model);
  next.errors[parent] = message;
  return next;
}

// The host says these items changed (null: the whole tree): their parents' children are fetched again.
export function invalidate(model: TreeModel, handles: string[] | null): TreeModel {
  const next = copy(model);
  if (handles === null) {
    dropBelow(next, ROOT);
    return next;
  }
  for (const handle of handles) {
    const parent = next.parents[handle];
    if (parent !== undefined) dropBelow(next, parent);
  }
  return next;
}

export function setExpanded(model: TreeModel, handle: string, open: boolean): TreeModel {
  const next = copy(model);
  next.expanded[handle] = open;
  return next;
}

export function collapseAll(model: TreeModel): TreeModel {
  const next = copy(model);
  for (const handle of Object.keys(next.nodes)) next.expanded[handle] = false;
  return next;
}

export function select(model: TreeModel, handle: string | null): TreeModel {
  return { ...model, selected: handle };
}

// The chain of handles from the top level to an item: each ancestor opens, the item is selected.
export function reveal(model: TreeModel, chain: string[], options: { select?: boolean; expand?: number } = {}): TreeModel {
  const next = copy(model);
  const last = chain.length - 1;
  chain.forEach((handle, i) => {
    if (i < last || (options.expand ?? 0) > 0) next.expanded[handle] = true;
  });
  if (options.select !== false && last >= 0) next.selected = chain[last];
  return next;
}

// The parents whose children must be fetched now: the top level, and every open row on screen whose
// children are not known yet (and did not fail).
export function toLoad(model: TreeModel): string[] {
  const out: string[] = [];
  const visit = (parent: string) => {
    const known = model.children[parent];
    if (!known) {
      if (model.errors[parent] === undefined) out.push(parent);
      return;
    }
    for (const child of known) if (isOpen(model, child)) visit(child);
  };
  visit(ROOT);
  return out;
}

export function rows(model: TreeModel): TreeRow[] {
  const out: TreeRow[] = [];
  const visit = (parent: string, depth: number) => {
    const error = model.errors[parent];
    if (error !== undefined) {
      out.push({ kind: "error", depth, parent, message: error });
      return;
    }
    const known = model.children[parent];
    if (!known) {
      out.push({ kind: "loading", depth, parent });
      return;
    }
    for (const handle of known) {
      const node = model.nodes[handle];
      if (!node) continue;
      const open = isOpen(model, handle);
      out.push({ kind: "item", node, depth, expanded: open });
      if (open) visit(handle, depth + 1);
    }
  };
  visit(ROOT, 0);
  return out;
}
