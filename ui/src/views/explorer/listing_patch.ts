// Brings a shown listing up to date from the records of the few entries a change touched, without
// listing the folder again: one pass over the list, the new entries merged in at their places.
// Entries that did not change keep their objects, so their rows are not drawn again; when nothing
// changed the list itself comes back.
import type { DirEntry } from "./tree";

// The back end's listing order: folders first, then names compared without case, then as written.
// Names compare as UTF-8 bytes there, that is by code point; JavaScript compares UTF-16 units, so
// characters above U+FFFF (surrogates) are moved above U+E000..U+FFFF here. Lower-casing is the
// Unicode mapping on both sides; should the two ever differ for some name, that entry stands a
// little out of place until the folder is listed again.
function codePointOrder(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const ca = a.charCodeAt(i);
    const cb = b.charCodeAt(i);
    if (ca !== cb) return rank(ca) - rank(cb);
  }
  return a.length - b.length;
}

function rank(unit: number): number {
  if (unit >= 0xd800 && unit <= 0xdfff) return unit + 0x2000;
  if (unit >= 0xe000) return unit - 0x800;
  return unit;
}

export function compareEntries(a: DirEntry, b: DirEntry): number {
  if ((a.kind === "dir") !== (b.kind === "dir")) return a.kind === "dir" ? -1 : 1;
  const byKey = codePointOrder(a.name.toLowerCase(), b.name.toLowerCase());
  return byKey !== 0 ? byKey : codePointOrder(a.name, b.name);
}

function sameEntry(a: DirEntry, b: DirEntry): boolean {
  return (
    a.name === b.name &&
    a.path === b.path &&
    a.kind === b.kind &&
    !!a.isSymlink === !!b.isSymlink &&
    a.special === b.special &&
    !!a.lossyName === !!b.lossyName &&
    a.size === b.size &&
    a.mtimeMs === b.mtimeMs
  );
}

// `changes` maps a path of this folder to its fresh record, or to null when the entry is gone.
export function patchListing(list: readonly DirEntry[], changes: ReadonlyMap<string, DirEntry | null>): DirEntry[] {
  if (changes.size === 0) return list as DirEntry[];
  const pending = new Map(changes);
  let changed = false;
  const kept: DirEntry[] = [];
  for (const entry of list) {
    // An entry whose name is not valid UTF-8 shows a path it cannot be reached by: never the one meant.
    const fresh = entry.lossyName ? undefined : pending.get(entry.path);
    if (fresh === undefined) {
      kept.push(entry);
      continue;
    }
    pending.delete(entry.path);
    if (fresh === null) {
      changed = true;
    } else if (sameEntry(entry, fresh)) {
      kept.push(entry);
    } else if (fresh.kind === entry.kind && fresh.name === entry.name) {
      // Same kind and name: the same place in the order.
      kept.push(fresh);
      changed = true;
    } else {
      // Its place changes (a file that became a folder): it goes in with the new entries.
      pending.set(entry.path, fresh);
      changed = true;
    }
  }
  const added: DirEntry[] = [];
  for (const fresh of pending.values()) if (fresh) added.push(fresh);
  if (added.length === 0) return changed ? kept : (list as DirEntry[]);
  added.sort(compareEntries);
  const out: DirEntry[] = new Array(kept.length + added.length);
  let i = 0;
  let j = 0;
  for (let k = 0; k < out.length; k++) {
    if (j < added.length && (i >= kept.length || compareEntries(added[j], kept[i]) < 0)) out[k] = added[j++];
    else out[k] = kept[i++];
  }
  return out;
}
