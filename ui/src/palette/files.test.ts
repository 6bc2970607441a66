import { describe, expect, it } from "vitest";
import { buildFileIndex } from "./files";

// The same files as the back end lists them in its two forms: absolute paths, and names per root.
function bothForms(roots: string[], below: string[][]) {
  const files = roots.flatMap((root, r) => below[r].map((name) => `${root.endsWith("/") ? root : root + "/"}${name}`));
  const plain = buildFileIndex({ files, truncated: false }, roots);
  const joined = buildFileIndex({ roots, names: below.map((names) => names.join("\0")), truncated: true }, roots);
  return { files, plain, joined };
}

describe("buildFileIndex", () => {
  const cases: [string, string[], string[][]][] = [
    ["one root", ["/w"], [["src/main.ts", "src/Main.test.ts", "docs/manual.md", "a b/ünï.txt", "new\nline.txt"]]],
    ["several roots", ["/w/app", "/x/lib"], [["main.ts", "src/util.ts"], ["index.ts", "src/main.rs"]]],
    ["an empty root between two", ["/a", "/b", "/c"], [["one.txt"], [], ["two.txt", "deep/three.txt"]]],
    ["the file system's root", ["/"], [["etc/hosts", "srv/main.ts"]]],
  ];

  it.each(cases)("%s: the joined names give the same names, paths and look-ups as the paths", (_, roots, below) => {
    const { files, plain, joined } = bothForms(roots, below);
    const names = (f: typeof plain) => Array.from({ length: f.index.size }, (_, i) => f.index.name(i));
    expect(names(joined)).toEqual(names(plain));
    expect(files.map((_, i) => joined.pathOf(i))).toEqual(files);
    for (const [i, path] of files.entries()) expect(joined.find(path)).toBe(i);
    expect(joined.find("/elsewhere/main.ts")).toBe(-1);
    expect(joined.truncated).toBe(true);
  });

  it("ranks the same in both forms on a table of queries", () => {
    const words = ["core", "net", "ui", "store", "model", "view", "util", "test"];
    const below = [Array.from({ length: 3000 }, (_, i) => `src${i % 7}/${words[i % 8]}/mod${i % 13}/${words[(i * 3) % 8]}_${i}.${i % 5 ? "ts" : "rs"}`)];
    const { plain, joined } = bothForms(["/w"], below);
    for (const q of ["", "m", "mod", "mod1", "core_1", "srcmod", "view_29.ts", "zzq", "Net/UI", "ts", "s t"]) {
      expect(joined.index.search(q)).toEqual(plain.index.search(q));
    }
  });

  it("holds nothing for a root without files", () => {
    const empty = buildFileIndex({ roots: ["/w"], names: [""], truncated: false }, ["/w"]);
    expect(empty.index.size).toBe(0);
    expect(empty.index.search("a")).toEqual([]);
    expect(empty.find("/w/a")).toBe(-1);
  });
});
