import { describe, expect, it } from "vitest";
import { buildQuery, groupByRoot, replaceTargets, splitGlobs, splitPreview, summary, PREVIEW_LEAD } from "./query";

describe("buildQuery", () => {
  it("puts the form's excludes before the setting's and always asks for 20000 results", () => {
    const query = buildQuery(
      { pattern: "foo(", isRegex: false, caseSensitive: true, wholeWord: true, include: "src/**, *.ts ,", exclude: "dist" },
      "node_modules, *.min.js",
    );
    expect(query).toEqual({
      pattern: "foo(",
      isRegex: false,
      caseSensitive: true,
      wholeWord: true,
      include: ["src/**", "*.ts"],
      exclude: ["dist", "node_modules", "*.min.js"],
      maxResults: 20000,
    });
  });

  it("sends empty lists for empty fields", () => {
    expect(splitGlobs(" , ,")).toEqual([]);
    const query = buildQuery({ pattern: "x", isRegex: true, caseSensitive: false, wholeWord: false, include: "", exclude: "" }, "");
    expect(query.include).toEqual([]);
    expect(query.exclude).toEqual([]);
  });
});

describe("splitPreview", () => {
  it.each([
    ["hello world", 6, 5, ["hello ", "world", ""]],
    ["abc", 0, 1, ["", "a", "bc"]],
    ["abc", 2, 10, ["ab", "c", ""]],
    ["abc", 9, 1, ["abc", "", ""]],
    ["\t\t  return foo;", 11, 3, ["return ", "foo", ";"]],
    ["    ", 2, 1, ["", " ", " "]],
  ] as const)("cuts %j at %d+%d", (preview, start, length, parts) => {
    expect(splitPreview(preview, start, length)).toEqual(parts);
  });

  it("keeps only the end of a long lead, after an ellipsis", () => {
    const lead = "x".repeat(50) + " the words just before ";
    const [before, match, after] = splitPreview(lead + "needle tail", lead.length, 6);
    expect(before).toBe("…" + lead.slice(-PREVIEW_LEAD));
    expect(match).toBe("needle");
    expect(after).toBe(" tail");
  });

  it("marks a preview that begins inside the line", () => {
    expect(splitPreview("ab foo", 3, 3, 70)).toEqual(["…ab ", "foo", ""]);
    expect(splitPreview("ab foo", 3, 3, 4)).toEqual(["ab ", "foo", ""]);
  });

  it("does not split a character outside the basic plane", () => {
    const lead = "😀".repeat(20);
    const [before] = splitPreview(lead + "foo", lead.length, 3);
    expect(before.startsWith("…")).toBe(true);
    expect(before.slice(1)).toBe("😀".repeat(12));
  });
});

describe("summary", () => {
  it("uses singular and plural nouns", () => {
    expect(summary(0, 0, false)).toBe("No results found.");
    expect(summary(1, 1, false)).toBe("1 result in 1 file");
    expect(summary(5, 2, false)).toBe("5 results in 2 files");
    expect(summary(20000, 7, true)).toMatch(/^20000 results in 7 files \(the first 20000/);
  });
});

describe("result grouping", () => {
  const file = (path: string) => ({ path, matches: [{ line: 1, column: 1, length: 1, preview: "x", previewStart: 0 }] });

  it("leaves files with unsaved changes out of a replace", () => {
    const files = [file("/w/a"), file("/w/b"), file("/w/c")];
    expect(replaceTargets(files, new Set(["/w/b"]))).toEqual({ paths: ["/w/a", "/w/c"], skipped: ["/w/b"] });
  });

  it("groups by the longest root holding each file, in root order", () => {
    const files = [file("/w/app/x.ts"), file("/w/lib/y.ts"), file("/w/app-b/z.ts"), file("/elsewhere/q")];
    const groups = groupByRoot(files, ["/w/lib", "/w/app", "/w"]);
    expect(groups.map((g) => [g.root, g.files.map((f) => f.path)])).toEqual([
      ["/w/lib", ["/w/lib/y.ts"]],
      ["/w/app", ["/w/app/x.ts"]],
      ["/w", ["/w/app-b/z.ts"]],
      [null, ["/elsewhere/q"]],
    ]);
  });
});
