import { describe, expect, it } from "vitest";
import { flattenTree, rangeBetween, stepSelectable, type FlatRow, type FlatRows, type TreeShape } from "./flat_rows";
import type { DirEntry } from "./tree";

const file = (path: string): DirEntry => ({ name: path.split("/").pop()!, path, kind: "file" });
const dir = (path: string): DirEntry => ({ name: path.split("/").pop()!, path, kind: "dir" });

// A row as short text: kind, depth and path ("entry" rows by path alone).
const all = (rows: FlatRows) => Array.from({ length: rows.length }, (_, i) => rows.at(i)!);
const show = (rows: FlatRows) => all(rows).map((r: FlatRow) => (r.kind === "entry" ? `${r.depth} ${r.path}` : `${r.kind} ${r.depth} ${r.path}`));

const children = {
  "/w": [dir("/w/src"), dir("/w/empty"), dir("/w/closed"), file("/w/readme")],
  "/w/src": [file("/w/src/a.ts"), file("/w/src/b.ts")],
  "/w/empty": [],
  "/w/closed": [file("/w/closed/hidden")],
};

function shape(over: Partial<TreeShape> = {}): TreeShape {
  return { roots: ["/w"], children, expanded: { "/w": true, "/w/src": true, "/w/empty": true }, errors: {}, ...over };
}

describe("the tree as a flat list of rows", () => {
  it("lists expanded folders depth first and leaves collapsed ones closed", () => {
    expect(show(flattenTree(shape()))).toEqual([
      "root 0 /w",
      "1 /w/src",
      "2 /w/src/a.ts",
      "2 /w/src/b.ts",
      "1 /w/empty",
      "1 /w/closed",
      "1 /w/readme",
    ]);
  });

  it("shows only the root row of a collapsed root, and each root in order", () => {
    const rows = flattenTree(shape({ roots: ["/w", "/v"], expanded: { "/v": true }, children: { ...children, "/v": [file("/v/x")] } }));
    expect(show(rows)).toEqual(["root 0 /w", "root 0 /v", "1 /v/x"]);
  });

  it("stands a placeholder for a folder still listing or failing, and the name field first in its folder", () => {
    const rows = flattenTree(
      shape({
        expanded: { "/w": true, "/w/src": true, "/w/gone": true, "/w/slow": true },
        children: { ...children, "/w": [dir("/w/gone"), dir("/w/slow"), dir("/w/src")] },
        errors: { "/w/gone": "not found" },
        creating: { path: "/w/src", mode: "file" },
      }),
    );
    expect(show(rows)).toEqual([
      "root 0 /w",
      "1 /w/gone",
      "error 2 /w/gone",
      "1 /w/slow",
      "loading 2 /w/slow",
      "1 /w/src",
      "create 2 /w/src",
      "2 /w/src/a.ts",
      "2 /w/src/b.ts",
    ]);
  });

  it("ends a folder that lists itself through a link", () => {
    const looped = { "/w": [dir("/w/loop")], "/w/loop": [dir("/w/loop")] };
    // The listing of /w/loop holds an entry whose path is /w/loop again.
    const rows = flattenTree(shape({ children: looped, expanded: { "/w": true, "/w/loop": true } }));
    expect(show(rows)).toEqual(["root 0 /w", "1 /w/loop", "2 /w/loop"]);
  });

  it("flattens 100,000 entries of one folder", () => {
    const many = Array.from({ length: 100_000 }, (_, i) => file(`/w/big/f${i}`));
    const rows = flattenTree(shape({ children: { ...children, "/w/big": many }, expanded: { "/w": true, "/w/big": true }, roots: ["/w/big"] }));
    expect(rows.length).toBe(100_001);
    expect(rows.at(100_000)!.path).toBe("/w/big/f99999");
    expect(rows.at(100_001)).toBeUndefined();
    expect(rows.indexOf("/w/big/f73000")).toBe(73_001);
    expect(rangeBetween(rows, "/w/big/f99998", "/w/big")).toHaveLength(100_000);
  });
});

describe("moving and ranges over the rows", () => {
  const rows = flattenTree(
    shape({ expanded: { "/w": true, "/w/src": true, "/w/slow": true }, children: { ...children, "/w": [dir("/w/src"), dir("/w/slow"), file("/w/z")] } }),
  );
  // root /w, /w/src, a.ts, b.ts, /w/slow, loading, /w/z

  it.each([
    ["down from nothing", -1, 1, "/w"],
    ["up from nothing", -1, -1, "/w"],
    ["down", 1, 1, "/w/src/a.ts"],
    ["down over a placeholder", 4, 1, "/w/z"],
    ["up over a placeholder", 6, -1, "/w/slow"],
    ["down past the end", 6, 1, "/w/z"],
    ["up past the start", 0, -5, "/w"],
    ["a page down", 0, 5, "/w/z"],
    ["to the last row", rows.length - 1, 0, "/w/z"],
  ])("%s", (_, from, step, path) => {
    expect(rows.at(stepSelectable(rows, from as number, step as number))!.path).toBe(path);
  });

  it("passes over entries whose names are not valid UTF-8 in moves and ranges", () => {
    const lossy: DirEntry = { ...file("/w/bad\uFFFD"), lossyName: true };
    const withLossy = flattenTree(shape({ expanded: { "/w": true }, children: { "/w": [file("/w/a"), lossy, file("/w/bad\uFFFD"), file("/w/z")] } }));
    // root /w, /w/a, the unreachable entry, the real "bad\uFFFD", /w/z
    expect(withLossy.at(stepSelectable(withLossy, 1, 1))!.path).toBe("/w/bad\uFFFD");
    expect(withLossy.at(stepSelectable(withLossy, 1, 1))!).not.toMatchObject({ entry: { lossyName: true } });
    expect(rangeBetween(withLossy, "/w/a", "/w/z")).toEqual(["/w/a", "/w/bad\uFFFD", "/w/z"]);
    expect(withLossy.indexOf("/w/bad\uFFFD")).toBe(3);
  });

  it("gives the rows between two paths either way round, without placeholders", () => {
    const down = rangeBetween(rows, "/w/src/b.ts", "/w/z");
    expect(down).toEqual(["/w/src/b.ts", "/w/slow", "/w/z"]);
    expect(rangeBetween(rows, "/w/z", "/w/src/b.ts")).toEqual(down);
    expect(rangeBetween(rows, "/w/z", "/w/not-shown")).toEqual([]);
  });

  it("finds the row of a path, not a placeholder of the same folder", () => {
    expect(rows.indexOf("/w/slow")).toBe(4);
    expect(rows.indexOf("/w/src/b.ts")).toBe(3);
    expect(rows.indexOf(null)).toBe(-1);
    expect(rows.indexOf("/w/src")).toBe(1);
  });

  it("walks a row of every kind at each index", () => {
    expect(show(rows)).toEqual(["root 0 /w", "1 /w/src", "2 /w/src/a.ts", "2 /w/src/b.ts", "1 /w/slow", "loading 2 /w/slow", "1 /w/z"]);
  });
});
