// The workspace's file list for going to a file: loaded once per folder (at most 100,000 files),
// reloaded in the background after files were added or removed, and ranked by name.

import { api } from "../api";
import { NameIndex } from "./match";

export const QUICK_OPEN_LIMIT = 100_000;
export const TRUNCATED_WARNING = "Large workspace: only the first 100,000 files are searchable.";

export interface FileIndex {
  key: string;
  roots: string[];
  // The names files are matched by (the path below its root, after the root's own name when there
  // are several roots); `pathOf` gives a name's absolute path.
  index: NameIndex;
  pathOf(i: number): string;
  // The index of an absolute path in the list, or -1.
  find(path: string): number;
  truncated: boolean;
  // How long listing and preparing took, for the record, and when the listing was asked for (the
  // palette records the time to its first rows drawn from it).
  listMs: number;
  startedAt: number;
}

let current: FileIndex | null = null;
let stale = true;
let loading: { key: string; promise: Promise<FileIndex> } | null = null;

const below = (root: string) => (root.endsWith("/") ? root : root + "/");
const rootName = (root: string) => root.slice(root.lastIndexOf("/") + 1);

function relativeName(path: string, roots: string[]): string {
  for (const root of roots) {
    const prefix = below(root);
    if (!path.startsWith(prefix)) continue;
    const rest = path.slice(prefix.length);
    // With several roots, a name says which root it lies in.
    return roots.length > 1 ? `${rootName(root)}/${rest}` : rest;
  }
  return path;
}

// The listing as the back end gives it for indexing: per root, its files' paths below it joined by
// NUL (no file name holds one), so the page takes 100,000 names as one text and splits it once.
interface NamesAnswer {
  roots?: string[];
  names?: string[];
  files?: string[];
  truncated?: boolean;
}

function countNames(text: string): number {
  if (!text) return 0;
  let count = 1;
  for (let at = text.indexOf("\0"); at >= 0; at = text.indexOf("\0", at + 1)) count++;
  return count;
}

export function buildFileIndex(answer: NamesAnswer, roots: string[], listMs = 0, startedAt = 0): FileIndex {
  const key = roots.join("\n");
  const truncated = !!answer?.truncated;
  if (!Array.isArray(answer?.names) || !Array.isArray(answer?.roots)) {
    // The plain list of absolute paths.
    const paths = Array.isArray(answer?.files) ? answer.files : [];
    const index = new NameIndex(paths.map((p) => relativeName(p, roots)), 50);
    return { key, roots, index, pathOf: (i) => paths[i], find: (p) => paths.indexOf(p), truncated, listMs, startedAt };
  }
  const listedRoots = answer.roots;
  const several = listedRoots.length > 1;
  const texts: string[] = [];
  listedRoots.forEach((root, r) => {
    const text = answer.names![r] ?? "";
    if (!text) return;
    // With several roots, each name starts with its root's own name.
    texts.push(several ? `${rootName(root)}/${text.replaceAll("\0", `\0${rootName(root)}/`)}` : text);
  });
  const index = new NameIndex(texts.join("\0"), 50);
  // Where each root's names end in the list, for turning a name back into a path.
  const ends: number[] = [];
  let count = 0;
  listedRoots.forEach((_, r) => {
    count += several ? countNames(answer.names![r] ?? "") : index.size;
    ends.push(count);
  });
  const pathOf = (i: number): string => {
    let r = 0;
    while (r < ends.length - 1 && i >= ends[r]) r++;
    const name = index.name(i);
    return below(listedRoots[r]) + (several ? name.slice(rootName(listedRoots[r]).length + 1) : name);
  };
  // Paths looked for (the recently opened files) are found once per listing.
  const found = new Map<string, number>();
  const find = (path: string): number => {
    let at = found.get(path);
    if (at === undefined) {
      at = -1;
      for (let r = 0; r < listedRoots.length && at < 0; r++) {
        if (!path.startsWith(below(listedRoots[r]))) continue;
        const name = several ? `${rootName(listedRoots[r])}/${path.slice(below(listedRoots[r]).length)}` : path.slice(below(listedRoots[r]).length);
        at = index.find(name, r ? ends[r - 1] : 0, ends[r]);
      }
      found.set(path, at);
    }
    return at;
  };
  return { key, roots, index, pathOf, find, truncated, listMs, startedAt };
}

async function load(roots: string[]): Promise<FileIndex> {
  const start = performance.now();
  const answer = await api.fs.fs_list_files<NamesAnswer>({ limit: QUICK_OPEN_LIMIT, form: "names" });
  const built = buildFileIndex(answer, roots, 0, start);
  built.listMs = performance.now() - start;
  prepareInSteps(built.index);
  return built;
}

// The rest of the index's preparation, in short steps between the page's other work, so that the
// first keys typed after it find it done and no step holds a key back for long.
function prepareInSteps(index: NameIndex): void {
  const step = () => {
    if (!index.prepare(5_000)) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

// The index of the open folder: the one in hand when it is for these roots (a reload starts behind it
// when files changed), else a fresh load.
export function fileIndex(roots: string[]): { ready: FileIndex | null; next: Promise<FileIndex> | null } {
  const key = roots.join("\n");
  const usable = current && current.key === key ? current : null;
  if (usable && !stale) return { ready: usable, next: null };
  if (!loading || loading.key !== key) {
    stale = false;
    const promise = load(roots).then(
      (index) => {
        if (loading?.promise === promise) loading = null;
        current = index;
        return index;
      },
      (error: unknown) => {
        if (loading?.promise === promise) loading = null;
        stale = true;
        throw error;
      },
    );
    loading = { key, promise };
  }
  return { ready: usable, next: loading.promise };
}

// Files were created, removed or renamed: the next palette reloads the list.
export function markFilesChanged(): void {
  stale = true;
}

// Files the user went to recently, newest first: listed first when nothing is typed.
const recentFiles: string[] = [];

export function noteFileOpened(path: string): void {
  const at = recentFiles.indexOf(path);
  if (at >= 0) recentFiles.splice(at, 1);
  recentFiles.unshift(path);
  recentFiles.length = Math.min(recentFiles.length, 30);
}

export function recentlyOpenedFiles(): readonly string[] {
  return recentFiles;
}

export { relativeName };
