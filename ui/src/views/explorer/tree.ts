// The file tree's state: listed folders, expanded folders, the selection, the tree's own clipboard
// and the entry being named. Folders are listed when they are opened; a change the watcher (or the
// tree itself) reports updates only the rows of the entries it names.
import { scheduleSessionSave } from "../../workspace/actions";
import { connectExpandedFolders } from "../../workspace/expanded_folders";
import { create } from "zustand";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { onFsChanged } from "../common/fs_events";
import { dirname } from "../common/paths";
import { warmLanguagesOfListed } from "../editor/language_warmup";
import { mergeListing } from "./listing_merge";
import { patchListing } from "./listing_patch";

export interface DirEntry {
  name: string;
  path: string;
  kind: "dir" | "file";
  isSymlink?: boolean;
  // A "file" that is not a regular one: it is shown as what it is and never saved over.
  special?: "fifo" | "socket" | "device";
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
  // Where a shift-selection starts, and the row keyboard moves go from.
  anchor: string | null;
  lead: string | null;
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
  lead: null,
  clipboard: null,
  editing: null,
  dropTarget: null,
}));

// Work on one folder runs one piece at a time: a listing, or a look-up of the entries a change
// named. What is asked for meanwhile runs once after it: a listing if one was asked for (it covers
// every change), else the look-up of all the entries named meanwhile.
interface FolderWork {
  relist: boolean;
  changed: Set<string>;
  // Settles once the work queued behind the running piece is done.
  after: { promise: Promise<void>; resolve: () => void } | null;
}
const folderWork = new Map<string, FolderWork>();

// Most entries one look-up names; a change naming more, or most of a folder, lists the folder again.
const MAX_LOOKUP = 1000;

function queued(work: FolderWork): Promise<void> {
  if (!work.after) {
    let resolve = () => {};
    const promise = new Promise<void>((r) => (resolve = r));
    work.after = { promise, resolve };
  }
  return work.after.promise;
}

function runFolderWork(folder: string, job: (work: FolderWork) => Promise<void>): Promise<void> {
  const work: FolderWork = { relist: false, changed: new Set(), after: null };
  folderWork.set(folder, work);
  return job(work).finally(() => {
    folderWork.delete(folder);
    let next: Promise<void> | null = null;
    if (work.relist) next = listFolder(folder);
    else if (work.changed.size) next = updateEntries(folder, [...work.changed]);
    const after = work.after;
    if (after) void (next ?? Promise.resolve()).finally(after.resolve);
  });
}

// Lists a folder; a request while one runs for the same folder lists it once more afterwards.
// Entries that did not change keep their objects, and an unchanged folder leaves the state alone.
export function listFolder(path: string): Promise<void> {
  const running = folderWork.get(path);
  if (running) {
    running.relist = true;
    return queued(running);
  }
  return runFolderWork(path, () =>
    api.fs.fs_list_dir<DirEntry[]>({ path }).then(
      (entries) => {
        // Lets a timing tell the listing's own time from the drawing that follows it.
        // (One mark per folder: the page lives all day and relists often.)
        performance.clearMarks(`zolt-listed:${path}`);
        performance.mark(`zolt-listed:${path}`);
        warmLanguagesOfListed(entries);
        useTree.setState((s) => {
          const old = s.children[path];
          const merged = mergeListing(old, entries);
          if (merged === old && !(path in s.errors)) return s;
          const errors = { ...s.errors };
          delete errors[path];
          return { children: merged === old ? s.children : { ...s.children, [path]: merged }, errors };
        });
      },
      (error) => useTree.setState((s) => ({ errors: { ...s.errors, [path]: errorMessage(error) } })),
    ),
  );
}

// Brings the rows of the named entries of a listed folder up to date (added, changed or gone) by
// looking up only those entries, so a change in a folder of many thousand entries costs what the
// change is. A folder not listed shows no rows to update.
export function updateEntries(folder: string, paths: string[]): Promise<void> {
  const running = folderWork.get(folder);
  if (running) {
    if (!running.relist) for (const path of paths) running.changed.add(path);
    return queued(running);
  }
  const shown = useTree.getState().children[folder];
  if (!shown || paths.length === 0) return Promise.resolve();
  // A name that is not valid UTF-8 cannot be looked up by its text; the listing tells them apart.
  if (paths.length > MAX_LOOKUP || paths.length * 2 > shown.length || paths.some((p) => p.includes("\uFFFD"))) {
    return listFolder(folder);
  }
  return runFolderWork(folder, (work) =>
    api.fs.fs_list_entries<(DirEntry | null)[]>({ paths }).then(
      (records) => {
        const changes = new Map<string, DirEntry | null>();
        paths.forEach((path, i) => changes.set(path, records[i] ?? null));
        useTree.setState((s) => {
          const old = s.children[folder];
          if (!old) return s;
          const patched = patchListing(old, changes);
          return patched === old ? s : { children: { ...s.children, [folder]: patched } };
        });
      },
      // The listing then says what the folder holds (or why it cannot).
      () => {
        work.relist = true;
      },
    ),
  );
}

export function setExpanded(path: string, expanded: boolean): void {
  const state = useTree.getState();
  const wasOpen = !!state.expanded[path];
  if (wasOpen !== expanded) useTree.setState((s) => ({ expanded: { ...s.expanded, [path]: expanded } }));
  // Opening lists the folder afresh; a folder already open is kept current by the watcher.
  if (expanded && (!wasOpen || !state.children[path] || path in state.errors)) void listFolder(path);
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

// Brings up to date what a change can touch: the rows of the changed entries in their listed folders,
// and a changed path that is itself a listed folder is listed again (the watcher names a folder when
// too much changed inside it to name each entry).
export function refreshFor(paths: string[]): void {
  const listed = useTree.getState().children;
  const relist = new Set<string>();
  const changed = new Map<string, string[]>();
  for (const path of paths) {
    if (listed[path]) relist.add(path);
    const parent = dirname(path);
    if (parent === path || !listed[parent]) continue;
    const list = changed.get(parent);
    if (list) list.push(path);
    else changed.set(parent, [path]);
  }
  for (const folder of relist) void listFolder(folder);
  for (const [folder, list] of changed) if (!relist.has(folder)) void updateEntries(folder, list);
}

// Drops what the tree knows of entries that are gone (after a delete or a move).
export function forget(paths: string[]): void {
  if (paths.length === 0) return;
  const gone = new Set(paths);
  const goneBelow = (path: string) => {
    for (let at = path; ; at = dirname(at)) {
      if (gone.has(at)) return true;
      if (at === "/" || at === dirname(at)) return false;
    }
  };
  useTree.setState((s) => {
    const children: Record<string, DirEntry[]> = {};
    for (const [folder, entries] of Object.entries(s.children)) {
      if (goneBelow(folder)) continue;
      // Folders that lost nothing keep their list, so their rows stay as they are.
      children[folder] = entries.some((e) => gone.has(e.path)) ? entries.filter((e) => !gone.has(e.path)) : entries;
    }
    return { children, selection: s.selection.filter((p) => !goneBelow(p)) };
  });
}

// `lead` is the row the selection was last moved to (by default the anchor, else the first path).
export function select(paths: string[], anchor?: string, lead?: string): void {
  useTree.setState((s) => ({ selection: paths, anchor: anchor ?? s.anchor, lead: lead ?? anchor ?? paths[0] ?? null }));
}

// The selection as a set, worked out once per selection (a range can hold many thousands of paths).
const selectionSets = new WeakMap<string[], Set<string>>();
export function selectionSet(selection: string[]): Set<string> {
  let set = selectionSets.get(selection);
  if (!set) {
    set = new Set(selection);
    selectionSets.set(selection, set);
  }
  return set;
}

// The entry a path names among its folder's listing, if the tree holds that folder.
export function entryOf(path: string): DirEntry | undefined {
  const parent = useTree.getState().children[dirname(path)];
  return parent?.find((e) => e.path === path);
}

// Names are asked for on every keystroke of a name field; a listing's names are taken once.
const namesOfListing = new WeakMap<DirEntry[], string[]>();
export function siblingNames(folder: string): string[] {
  const entries = useTree.getState().children[folder];
  if (!entries) return [];
  let names = namesOfListing.get(entries);
  if (!names) {
    names = entries.map((e) => e.name);
    namesOfListing.set(entries, names);
  }
  return names;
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
