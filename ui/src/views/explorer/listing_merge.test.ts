import { describe, expect, it } from "vitest";
import { mergeListing } from "./listing_merge";
import type { DirEntry } from "./tree";

const entry = (name: string, mtimeMs = 1, kind: "dir" | "file" = "file"): DirEntry => ({
  name,
  path: `/w/${name}`,
  kind,
  isSymlink: false,
  size: 10,
  mtimeMs,
});
const names = (list: DirEntry[]) => list.map((e) => e.name);
const copy = (list: DirEntry[]) => list.map((e) => ({ ...e }));

// Every entry of the result equals the fresh one; it is the old object exactly when an old entry
// of that name was unchanged.
function expectMerged(old: DirEntry[], fresh: DirEntry[], merged: DirEntry[]) {
  expect(merged).toEqual(fresh);
  const before = new Map(old.map((e) => [e.name, e]));
  merged.forEach((e, i) => {
    const previous = before.get(e.name);
    const same = !!previous && JSON.stringify(previous) === JSON.stringify(fresh[i]);
    expect(e === previous, `${e.name} kept its object`).toBe(same);
  });
}

describe("merging a fresh listing into the shown one", () => {
  const base = Array.from({ length: 40 }, (_, i) => entry(`f${String(i).padStart(3, "0")}`));

  it("hands back the old list itself when nothing changed", () => {
    expect(mergeListing(base, copy(base))).toBe(base);
  });

  it("takes the fresh list when nothing was shown", () => {
    const fresh = copy(base);
    expect(mergeListing(undefined, fresh)).toBe(fresh);
    expect(mergeListing([], fresh)).toBe(fresh);
    const empty: DirEntry[] = [];
    expect(mergeListing(empty, [])).toBe(empty);
  });

  it.each([
    ["one touched", (l: DirEntry[]) => l.map((e, i) => (i === 7 ? { ...e, mtimeMs: 9 } : e))],
    ["one turned into a folder", (l: DirEntry[]) => l.map((e, i) => (i === 3 ? { ...e, kind: "dir" as const } : e))],
    ["one added first", (l: DirEntry[]) => [entry("a"), ...l]],
    ["one added in the middle", (l: DirEntry[]) => [...l.slice(0, 20), entry("f019x"), ...l.slice(20)]],
    ["one added last", (l: DirEntry[]) => [...l, entry("z")]],
    ["one removed first", (l: DirEntry[]) => l.slice(1)],
    ["one removed in the middle", (l: DirEntry[]) => [...l.slice(0, 20), ...l.slice(21)]],
    ["the last removed", (l: DirEntry[]) => l.slice(0, -1)],
    ["many added in one place", (l: DirEntry[]) => [...l.slice(0, 5), ...Array.from({ length: 30 }, (_, i) => entry(`f004_${i}`)), ...l.slice(5)]],
    ["many removed in one place", (l: DirEntry[]) => [...l.slice(0, 5), ...l.slice(35)]],
    ["one renamed (removed and added apart)", (l: DirEntry[]) => [entry("a-new"), ...l.filter((e) => e.name !== "f030")]],
    ["everything reversed", (l: DirEntry[]) => [...l].reverse()],
    ["everything gone", () => []],
  ])("%s: equal to the fresh listing, unchanged entries kept", (_, change) => {
    const fresh = copy(change(base));
    const merged = mergeListing(base, fresh);
    expect(merged).not.toBe(base);
    expectMerged(base, fresh, merged);
  });

  it("keeps the right objects through random edits", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (let round = 0; round < 200; round++) {
      const old = Array.from({ length: 60 }, (_, i) => entry(`n${String(i * 10).padStart(4, "0")}`, 1));
      const fresh: DirEntry[] = [];
      for (const e of old) {
        const r = random();
        if (r < 0.1) continue; // removed
        if (r < 0.2) fresh.push(entry(`${e.name}+`, 1)); // added after it
        fresh.push({ ...e, mtimeMs: r < 0.3 ? 2 : e.mtimeMs });
      }
      fresh.sort((a, b) => (a.name < b.name ? -1 : 1));
      expectMerged(old, fresh, mergeListing(old, fresh));
    }
  });

  it("walks a listing of 100,000 entries with one change without losing the others", () => {
    const old = Array.from({ length: 100_000 }, (_, i) => entry(`e${String(i).padStart(6, "0")}`));
    const fresh = copy(old);
    fresh.splice(50_000, 1, entry("e050000", 2));
    const merged = mergeListing(old, fresh);
    expect(merged[50_000]).toBe(fresh[50_000]);
    expect(merged[49_999]).toBe(old[49_999]);
    expect(merged[99_999]).toBe(old[99_999]);
    expect(names(merged)).toEqual(names(fresh));
  });
});
