// The workspace's file list for going to a file: loaded once per folder (at most 100,000 files),
// reloaded in the background after files were added or removed, and ranked by name.

import { api } from "../api";
import { NameIndex } from "./match";

export const QUICK_OPEN_LIMIT = 100_000;
export const TRUNCATED_WARNING = "Large workspace: only the first 100,000 files are searchable.";

export interface FileIndex {
  key: string;
  roots: string[];
  // Absolute paths, and the names they are matched by (the path below its root).
  paths: string[];
  index: NameIndex;
  truncated: boolean;
  // How long listing and preparing took, for the record.
  listMs: number;
}

let current: FileIndex | null = null;
let stale = true;
let loading: { key: string; promise: Promise<FileIndex> } | null = null;

function relativeName(path: string, roots: string[]): string {
  for (const root of roots) {
    const prefix = root.endsWith("/") ? root : root + "/";
    if (!path.startsWith(prefix)) continue;
    const below = path.slice(prefix.length);
    // With several roots, a name says which root it lies in.
    return roots.length > 1 ? `${root.slice(root.lastIndexOf("/") + 1)}/${below}` : below;
  }
  return path;
}

async function load(roots: string[]): Promise<FileIndex> {
  const start = performance.now();
  const answer = await api.fs.fs_list_files<{ files: string[]; truncated: boolean }>({ limit: QUICK_OPEN_LIMIT });
  const paths = Array.isArray(answer?.files) ? answer.files : [];
  const names = paths.map((p) => relativeName(p, roots));
  const index = new NameIndex(names, 50);
  return { key: roots.join("\n"), roots, paths, index, truncated: !!answer?.truncated, listMs: performance.now() - start };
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
