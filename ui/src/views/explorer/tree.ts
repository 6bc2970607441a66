// The file tree's state: listed folders, expanded folders, the selection, the tree's own clipboard
// and the entry being named. Folders are listed on first expansion and listed again when the
// watcher reports changes in them.
import { scheduleSessionSave } from "../../workspace/actions";
import { connectExpandedFolders } from "../../workspace/expanded_folders";
import { create } from "zustand";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { onFsChanged } from "../common/fs_events";
import { dirname, isUnder } from "../common/paths";

export interface DirEntry {
  name: string;
  path: string;
  kind: "dir" | "file";
  isSymlink?: boolean;
  // The name on disk is not valid UTF-8; `name` and `path` show it with U+FFFD and cannot reach it.
  lossyName?: boolean;
  size?: number;
  mtimeMs?: number;
}

export interface Editing {
  // "rename": `path` is the entry; "file"/"folder": `path` is the folder the new entry goes into.
  mode: "rename" | "file" | "folder";
  path: string;
}

interface TreeState {
  children: Record<string, DirEntry[]>;
  errors: Record<string, string>;
  expanded: Record<string, boolean>;
  selection: string[];
  anchor: string | null;
  clipboard: { mode: "copy" | "cut"; paths: string[] } | null;
  editing: Editing | null;
  // Folder under the pointer while entries are dragged.
  dropTarget: string | null;
}

export const useTree = create<TreeState>(() => ({
  children: {},
  errors: {},
  expanded: {},
  selection: [],
  anchor: null,
  clipboard: null,
  editing: null,
  dropTarget: null,
}));

const listing = new Map<string, Promise<void>>();
const relist = new Set<string>();

// Lists a folder; a request while one runs for the same folder lists it once more afterwards.
export function listFolder(path: string): Promise<void> {
  const running = listing.get(path);
  if (running) {
    relist.add(path);
    return running;
  }
  const work = api.fs
    .fs_list_dir<DirEntry[]>({ path })
    .then(
      (entries) =>
        useTree.setState((s) => {
          const errors = { ...s.errors };
          delete errors[path];
          return { children: { ...s.children, [path]: entries }, errors };
        }),
      (error) => useTree.setState((s) => ({ errors: { ...s.errors, [path]: errorMessage(error) } })),
    )
    .finally(() => {
      listing.delete(path);
      if (relist.delete(path)) void listFolder(path);
    });
  listing.set(path, work);
  return work;
}

export function setExpanded(path: string, expanded: boolean): void {
  useTree.setState((s) => ({ expanded: { ...s.expanded, [path]: expanded } }));
  if (expanded) void listFolder(path);
  scheduleSessionSave();
}

// The saved layout keeps the expanded folders; a restore lists them again.
connectExpandedFolders({
  get: () =>
    Object.entries(useTree.getState().expanded)
      .filter(([, open]) => open)
      .map(([path]) => path),
  set: (paths) => {
    const expanded: Record<string, boolean> = {};
    for (const path of paths) expanded[path] = true;
    useTree.setState({ expanded });
    for (const path of paths) void listFolder(path);
  },
});

export function toggleFolder(path: string): void {
  setExpanded(path, !useTree.getState().expanded[path]);
}

export function collapseAll(roots: string[]): void {
  const expanded: Record<string, boolean> = {};
  for (const root of roots) expanded[root] = true;
  useTree.setState({ expanded });
  scheduleSessionSave();
}

// Lists again every folder that is listed (the refresh button, and changes too many to name).
export function refreshAll(): void {
  for (const path of Object.keys(useTree.getState().children)) void listFolder(path);
}

// Lists again the listed folders a change can touch: the changed path itself and its parent.
export function refreshFor(paths: string[]): void {
  const listed = useTree.getState().children;
  const folders = new Set<string>();
  for (const path of paths) {
    if (listed[path]) folders.add(path);
    const parent = dirname(path);
    if (listed[parent]) folders.add(parent);
  }
  for (const folder of folders) void listFolder(folder);
}

// Drops what the tree knows of entries that are gone (after a delete or a move).
export function forget(paths: string[]): void {
  useTree.setState((s) => {
    const children: Record<string, DirEntry[]> = {};
    for (const [folder, entries] of Object.entries(s.children)) {
      if (paths.some((p) => isUnder(folder, p))) continue;
      children[folder] = entries.filter((e) => !paths.includes(e.path));
    }
    return {
      children,
      selection: s.selection.filter((p) => !paths.some((gone) => isUnder(p, gone))),
    };
  });
}

export function select(paths: string[], anchor?: string): void {
  useTree.setState((s) => ({ selection: paths, anchor: anchor ?? s.anchor }));
}

// The entries in the order the tree shows them (expanded folders only), for range selection.
export function visibleOrder(roots: string[]): string[] {
  const { children, expanded } = useTree.getState();
  const out: string[] = [];
  const walk = (folder: string) => {
    for (const entry of children[folder] ?? []) {
      if (entry.lossyName) continue;
      out.push(entry.path);
      if (entry.kind === "dir" && expanded[entry.path]) walk(entry.path);
    }
  };
  for (const root of roots) {
    out.push(root);
    if (expanded[root]) walk(root);
  }
  return out;
}

export function entryOf(path: string): DirEntry | undefined {
  const parent = useTree.getState().children[dirname(path)];
  return parent?.find((e) => e.path === path);
}

export function siblingNames(folder: string): string[] {
  return (useTree.getState().children[folder] ?? []).map((e) => e.name);
}

let following = false;

// Starts following the watcher once, for the life of the page.
export function followFsChanges(): void {
  if (following) return;
  following = true;
  onFsChanged(({ paths, overflow }) => {
    if (overflow) refreshAll();
    else refreshFor(paths);
  });
}
