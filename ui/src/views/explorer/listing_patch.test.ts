import { describe, expect, it } from "vitest";
import { compareEntries, patchListing } from "./listing_patch";
import type { DirEntry } from "./tree";

const entry = (name: string, kind: "dir" | "file" = "file", mtimeMs = 1): DirEntry => ({
  name,
  path: `/w/${name}`,
  kind,
  isSymlink: false,
  size: 10,
  mtimeMs,
});
const names = (list: readonly DirEntry[]) => list.map((e) => e.name);
const changes = (...pairs: [string, DirEntry | null][]) => new Map(pairs.map(([name, e]) => [`/w/${name}`, e]));

describe("the back end's listing order", () => {
  it("puts folders first, then names without case, then as written, by code point", () => {
    // In the order the back end lists them (folders first; "A.txt" before "a.txt" as bytes; U+1F600
    // after U+FF41, which JavaScript's own comparison would get wrong).
    const listed = [entry("beta", "dir"), entry("Zeta", "dir"), entry("A.txt"), entry("a.txt"), entry("B.md"), entry("b.txt"), entry("\uFF41"), entry("\u{1F600}")];
    for (let i = 0; i + 1 < listed.length; i++) {
      expect(compareEntries(listed[i], listed[i + 1]), `${listed[i].name} before ${listed[i + 1].name}`).toBeLessThan(0);
    }
    const shuffled = [...listed].reverse().sort(compareEntries);
    expect(names(shuffled)).toEqual(names(listed));
  });
});

describe("patching a listing with the entries a change named", () => {
  const base = Array.from({ length: 20 }, (_, i) => entry(`f${String(i * 2).padStart(3, "0")}`));

  it("hands back the list itself when the records say nothing changed", () => {
    expect(patchListing(base, new Map())).toBe(base);
    expect(patchListing(base, changes(["f004", { ...base[2] }], ["missing", null]))).toBe(base);
  });

  it.each([
    { what: "a new entry goes in at its place", change: changes(["f005", entry("f005")]), expected: ["f004", "f005", "f006"] },
    { what: "a new folder goes before every file", change: changes(["zz", entry("zz", "dir")]), expected: ["zz", "f000"] },
    { what: "a new last entry goes at the end", change: changes(["zz", entry("zz")]), expected: ["f038", "zz"] },
    { what: "a gone entry leaves", change: changes(["f004", null]), expected: ["f002", "f006"] },
    { what: "a file that became a folder moves to the top", change: changes(["f010", entry("f010", "dir")]), expected: ["f010", "f000"] },
  ])("$what", ({ change, expected }) => {
    const patched = patchListing(base, change);
    const shown = names(patched).join(" ");
    expect(shown).toContain(expected.join(" "));
    // The result is the back end's order, and every entry not named keeps its object.
    expect(names(patched)).toEqual(names([...patched].sort(compareEntries)));
    for (const e of patched) if (!change.has(e.path)) expect(base).toContain(e);
  });

  it("replaces a changed entry in place and keeps every other object", () => {
    const touched = entry("f010", "file", 99);
    const patched = patchListing(base, changes(["f010", touched], ["f011", entry("f011")], ["f012", null]));
    expect(patched).not.toBe(base);
    expect(patched[5]).toBe(touched);
    expect(names(patched.slice(4, 8))).toEqual(["f008", "f010", "f011", "f014"]);
    patched.filter((e) => !["f010", "f011"].includes(e.name)).forEach((e) => expect(base).toContain(e));
  });

  it("never takes an entry whose name is not valid UTF-8 for the one named", () => {
    const lossy = { ...entry("bad\uFFFD"), lossyName: true };
    const list = [lossy, entry("bad\uFFFD")];
    const patched = patchListing(list, changes(["bad\uFFFD", null]));
    expect(patched).toEqual([lossy]);
    expect(patched[0]).toBe(lossy);
  });

  it("merges many new entries into a long listing in order", () => {
    const long = Array.from({ length: 5000 }, (_, i) => entry(`n${String(i * 2).padStart(5, "0")}`));
    const added = new Map<string, DirEntry>();
    for (let i = 1; i < 10000; i += 38) added.set(`/w/n${String(i).padStart(5, "0")}`, entry(`n${String(i).padStart(5, "0")}`));
    const patched = patchListing(long, added);
    expect(patched.length).toBe(long.length + added.size);
    expect(names(patched)).toEqual([...names(long), ...[...added.values()].map((e) => e.name)].sort());
  });
});
