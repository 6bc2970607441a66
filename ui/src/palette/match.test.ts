import { describe, expect, it } from "vitest";
import { matchPositions, matchTier, NameIndex, queryKey, Tier } from "./match";

const tier = (name: string, q: string) => matchTier(name.toLowerCase(), name.lastIndexOf("/") + 1, queryKey(q));

describe("matchTier", () => {
  it.each([
    ["src/main.ts", "main.ts", Tier.Exact],
    ["src/main.ts", "mai", Tier.BasePrefix],
    ["src/Main.ts", "MAIN", Tier.BasePrefix],
    ["src/domain.ts", "main", Tier.BaseContiguous],
    ["main/readme.md", "main", Tier.PathContiguous],
    ["src/my_app_notes.md", "man", Tier.BaseScattered],
    ["main/xyz/readme.md", "mxr", Tier.PathScattered],
    ["src/main.ts", "zz", Tier.None],
    ["src/main.ts", "m a i n", Tier.BasePrefix],
  ])("%s for %s", (name, q, expected) => {
    expect(tier(name, q)).toBe(expected);
  });
});

describe("NameIndex", () => {
  const names = ["lib/domain.ts", "main/readme.md", "src/main.ts", "src/main.test.ts", "docs/manual.md", "src/app/mainframe.ts"];

  it("ranks exact, then prefix (shorter first), then contiguous, then scattered", () => {
    const index = new NameIndex(names);
    expect(index.search("main").map((i) => names[i])).toEqual([
      "src/main.ts",
      "src/main.test.ts",
      "src/app/mainframe.ts",
      "lib/domain.ts",
      "main/readme.md",
    ]);
    expect(index.search("main.ts").map((i) => names[i])[0]).toBe("src/main.ts");
  });

  it("answers the same whether a query narrows the last one or starts afresh", () => {
    const words = ["alpha", "beta", "gamma", "delta", "main", "index", "util", "test"];
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const many = Array.from({ length: 5000 }, (_, i) => {
      const parts = Array.from({ length: 1 + Math.floor(random() * 3) }, () => words[Math.floor(random() * words.length)]);
      return `${parts.join("/")}/${words[Math.floor(random() * words.length)]}${i}.ts`;
    });
    const typed = new NameIndex(many, 50);
    const fresh = (q: string) => new NameIndex(many, 50).search(q);
    // Typing on, then deleting characters again.
    for (const q of ["m", "ma", "mai", "main", "main1", "main12", "main1", "mai", "mait"]) expect(typed.search(q)).toEqual(fresh(q));
    // A query that does not extend the last starts from every name again.
    expect(typed.search("ut")).toEqual(fresh("ut"));
  });

  it("answers the same typing on when every name matches and only their lengths tell them apart", () => {
    // Every path holds "srcmod" scattered; base names differ in length and some hold the query.
    const many = Array.from({ length: 4000 }, (_, i) => `src${i % 9}/core/mod${i % 5}/${i % 11 ? "x".repeat(i % 17) : "srcmod"}_${i}.txt`);
    const typed = new NameIndex(many, 20);
    const fresh = (q: string) => new NameIndex(many, 20).search(q);
    for (const q of ["s", "sr", "src", "srcm", "srcmo", "srcmod", "srcmod_", "srcmod", "srcm", "srcmodx", "s"]) {
      expect(typed.search(q)).toEqual(fresh(q));
    }
    const all = many
      .map((n, i) => ({ i, t: tier(n, "srcmod"), len: n.length }))
      .filter((x) => x.t !== Tier.None)
      .sort((a, b) => b.t - a.t || a.len - b.len || a.i - b.i)
      .slice(0, 20)
      .map((x) => x.i);
    typed.search("srcm");
    expect(typed.search("srcmod")).toEqual(all);
  });

  it("keeps the best matches when more match than the limit, in the same order as a full sort", () => {
    const many = Array.from({ length: 3000 }, (_, i) => `d${i % 7}/${"x".repeat(i % 13)}file${i}.txt`);
    const index = new NameIndex(many, 25);
    const got = index.search("file");
    const all = many
      .map((n, i) => ({ i, t: tier(n, "file"), len: n.length }))
      .filter((x) => x.t !== Tier.None)
      .sort((a, b) => b.t - a.t || a.len - b.len || a.i - b.i)
      .slice(0, 25)
      .map((x) => x.i);
    expect(got).toEqual(all);
  });

  // The ranking by definition: every name's tier, then the shorter name, then the earlier one.
  const ranked = (names: string[], q: string, limit: number) =>
    names
      .map((n, i) => ({ i, t: tier(n, q), len: n.toLowerCase().length }))
      .filter((x) => x.t !== Tier.None)
      .sort((a, b) => b.t - a.t || a.len - b.len || a.i - b.i)
      .slice(0, limit)
      .map((x) => x.i);

  it("ranks as a full sort does on a table of queries, typed on and deleted, over a workspace-like list", () => {
    const words = ["core", "net", "ui", "store", "model", "view", "util", "test", "docs", "api"];
    const many: string[] = [];
    for (let made = 0, a = 0; made < 6000; a++) {
      for (let b = 0; b < 10 && made < 6000; b++) {
        for (let c = 0; c < 60 && made < 6000; c++, made++) {
          const name = c % 17 === 0 ? `widget_${made}.ts` : c % 5 === 0 ? `handler${made}.rs` : `${words[c % 10]}_${made}.txt`;
          many.push(`src${a}/${words[b]}/mod${(a * 7 + b) % 50}/${name}`);
        }
      }
    }
    many.push("Zzq.md", "a/zzq", "zz/q", "src0/core/İx.ts");
    const index = new NameIndex(many, 50);
    const typed = ["w", "wi", "widget", "widget_1", "widget", "s", "srcmod", "srcmod4", "h", "handler4", "handler40", "z", "zz", "zzq", "zzqx", "/", "core/", "ut_1", "i̇x", "mod49/", "api_9", "9.txt"];
    for (const q of typed) expect(index.search(q), q).toEqual(ranked(many, q, 50));
    // Prepared ahead in steps, part way and to the end.
    const prepared = new NameIndex(many, 50);
    expect(prepared.prepare(2500)).toBe(false);
    for (const q of typed.slice(0, 8)) expect(prepared.search(q), q).toEqual(ranked(many, q, 50));
    while (!prepared.prepare(2500));
    for (const q of typed) expect(prepared.search(q), q).toEqual(ranked(many, q, 50));
    for (const q of ["widget", "zzq", "s", "handler4"]) expect(new NameIndex(many, 50).search(q), q).toEqual(ranked(many, q, 50));
  });

  it("gives back each name as it was listed, and finds a name's place", () => {
    const listed = ["src/Main.ts", "c/İstanbul.md", "", "docs/Ünï.md", "src/Main.ts", "last"];
    const index = new NameIndex(listed.join("\0"));
    expect(index.size).toBe(listed.length);
    expect(listed.map((_, i) => index.name(i))).toEqual(listed);
    expect(index.find("src/Main.ts")).toBe(0);
    expect(index.find("src/Main.ts", 1)).toBe(4);
    expect(index.find("src/Main.ts", 1, 4)).toBe(-1);
    expect(index.find("docs/Ünï.md")).toBe(3);
    expect(index.find("last")).toBe(5);
    expect(index.find("Main.ts")).toBe(-1);
    expect(index.find("src/main.ts")).toBe(-1);
    expect(new NameIndex("").size).toBe(0);
    expect(new NameIndex("").search("a")).toEqual([]);
  });

  it("matches names that hold line breaks or change length when lower-cased", () => {
    const odd = ["a/one\ntwo.txt", "B/Ünïcode.TXT", "c/İstanbul.md", "d/plain.txt"];
    const index = new NameIndex(odd, 10);
    expect(index.search("two").map((i) => odd[i])).toEqual(["a/one\ntwo.txt"]);
    expect(index.search("ünï").map((i) => odd[i])).toEqual(["B/Ünïcode.TXT"]);
    expect(index.search("plain").map((i) => odd[i])).toEqual(["d/plain.txt"]);
  });

  it("lists the names in their order when nothing is typed", () => {
    expect(new NameIndex(names, 3).search("  ")).toEqual([0, 1, 2]);
  });
});

describe("matchPositions", () => {
  it("marks a contiguous match in the base name, else the scattered letters", () => {
    expect(matchPositions("src/main.ts", "mai")).toEqual([4, 5, 6]);
    expect(matchPositions("src/my_app.ts", "map")).toEqual([4, 7, 8]);
    expect(matchPositions("src/main.ts", "")).toEqual([]);
  });
});
