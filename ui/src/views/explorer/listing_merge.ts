// Folds a fresh listing of a folder into the one the tree already shows. Entries that did not change
// keep their old objects, so rows drawn from them are left alone; when nothing changed at all the
// old list itself comes back and the tree does not render again.
import type { DirEntry } from "./tree";

// How far ahead a side-by-side walk looks for a name before it indexes the rest of the old list.
const LOOK_AHEAD = 16;

function sameEntry(a: DirEntry, b: DirEntry): boolean {
  return (
    a.name === b.name &&
    a.path === b.path &&
    a.kind === b.kind &&
    !!a.isSymlink === !!b.isSymlink &&
    a.special === b.special &&
    a.size === b.size &&
    a.mtimeMs === b.mtimeMs
  );
}

function indexAhead(list: readonly DirEntry[], from: number, name: string): number {
  const end = Math.min(list.length, from + LOOK_AHEAD);
  for (let k = from; k < end; k++) if (list[k].name === name) return k;
  return -1;
}

// Both lists come in the listing's own order, so walking them side by side finds the usual change
// (a few entries added, removed or touched) without indexing the whole old list; a reordering beyond
// that falls back to a look-up by name for what is left.
export function mergeListing(old: readonly DirEntry[] | undefined, fresh: DirEntry[]): DirEntry[] {
  if (!old || old.length === 0) return old && fresh.length === 0 ? (old as DirEntry[]) : fresh;
  const out: DirEntry[] = new Array(fresh.length);
  let changed = old.length !== fresh.length;
  let byName: Map<string, DirEntry> | null = null;
  let j = 0;
  const keep = (i: number, previous: DirEntry | undefined) => {
    const next = fresh[i];
    if (previous && sameEntry(previous, next)) {
      out[i] = previous;
    } else {
      out[i] = next;
      changed = true;
    }
  };
  for (let i = 0; i < fresh.length; i++) {
    const name = fresh[i].name;
    if (byName) {
      const previous = byName.get(name);
      if (previous) byName.delete(name);
      keep(i, previous);
      continue;
    }
    if (j < old.length && old[j].name === name) {
      keep(i, old[j++]);
      continue;
    }
    changed = true;
    if (j >= old.length) {
      out[i] = fresh[i];
      continue;
    }
    const removedUpTo = indexAhead(old, j + 1, name);
    if (removedUpTo >= 0) {
      // old[j .. removedUpTo) are gone.
      j = removedUpTo;
      keep(i, old[j++]);
      continue;
    }
    if (indexAhead(fresh, i + 1, old[j].name) >= 0) {
      // fresh[i] is new; old[j] comes up again a little later.
      out[i] = fresh[i];
      continue;
    }
    byName = new Map();
    for (let k = j; k < old.length; k++) byName.set(old[k].name, old[k]);
    const previous = byName.get(name);
    if (previous) byName.delete(name);
    keep(i, previous);
  }
  return changed ? out : (old as DirEntry[]);
}
