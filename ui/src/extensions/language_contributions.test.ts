import { describe, expect, it } from "vitest";
import { contributedGrammars, contributedLanguages, contributedSnippets, languageConfiguration, snippetItems, snippetOverlap } from "./language_contributions";

const extension = {
  id: "pub.notes",
  manifest: {
    contributes: {
      languages: [
        { id: "notes", aliases: ["Notes"], extensions: [".note", 3], configuration: "./language-configuration.json" },
        { id: "ini", filenames: ["config"] },
        { aliases: ["no id"] },
      ],
      grammars: [
        { language: "notes", scopeName: "source.notes", path: "./syntaxes/notes.json" },
        { scopeName: "text.injection", path: "./syntaxes/injection.json", injectTo: ["source.notes"] },
        { language: "notes", path: "./missing-scope.json" },
      ],
      snippets: [{ language: "notes", path: "./snippets.json" }, { path: "./no-language.json" }],
    },
  },
};

describe("language contributions", () => {
  it("reads languages, grammars and snippet files from the manifests, skipping incomplete entries", () => {
    expect(contributedLanguages([extension, { id: "x.y", manifest: null }])).toEqual([
      { extensionId: "pub.notes", id: "notes", definition: { id: "notes", aliases: ["Notes"], extensions: [".note"] }, configuration: "./language-configuration.json" },
      { extensionId: "pub.notes", id: "ini", definition: { id: "ini", filenames: ["config"] }, configuration: null },
    ]);
    expect(contributedGrammars([extension]).map((g) => [g.scopeName, g.language])).toEqual([
      ["source.notes", "notes"],
      ["text.injection", null],
    ]);
    expect(contributedSnippets([extension])).toEqual([{ extensionId: "pub.notes", language: "notes", path: "./snippets.json" }]);
  });

  it("turns a language configuration file into the editor's shape", () => {
    const out = languageConfiguration(`{
      // comments and trailing commas, as such files have
      "comments": { "lineComment": "//", "blockComment": ["/*", "*/"] },
      "brackets": [["{", "}"], ["(", ")"], ["bad"]],
      "autoClosingPairs": [["{", "}"], { "open": "'", "close": "'", "notIn": ["string", "comment"] }],
      "surroundingPairs": [["(", ")"]],
      "wordPattern": "[a-z]+",
      "indentationRules": { "increaseIndentPattern": { "pattern": "^\\\\s*begin", "flags": "i" }, "decreaseIndentPattern": "^\\\\s*end" },
      "folding": { "markers": { "start": "^#region", "end": "(" } },
    }`);
    expect(out?.comments).toEqual({ lineComment: "//", blockComment: ["/*", "*/"] });
    expect(out?.brackets).toEqual([["{", "}"], ["(", ")"]]);
    expect(out?.autoClosingPairs).toEqual([{ open: "{", close: "}" }, { open: "'", close: "'", notIn: ["string", "comment"] }]);
    expect(out?.surroundingPairs).toEqual([{ open: "(", close: ")" }]);
    expect(out?.wordPattern?.test("abc")).toBe(true);
    expect(out?.indentationRules?.increaseIndentPattern.test("  BEGIN")).toBe(true);
    // A pattern that does not compile leaves its rule out rather than breaking the language.
    expect(out?.folding).toBeUndefined();
    expect(languageConfiguration("[1]")).toBeNull();
  });

  it("reads snippets with one or several prefixes and a body of lines", () => {
    const items = snippetItems(`{
      "Loop": { "prefix": ["for", "loop"], "body": ["for $1 {", "\\t$0", "}"], "description": "A loop" },
      "Plain": { "prefix": "p", "body": "plain $0" },
      "No body": { "prefix": "x" },
      "No prefix": { "body": "y" },
    }`);
    expect(items).toEqual([
      { name: "Loop", prefix: "for", body: "for $1 {\n\t$0\n}", description: "A loop" },
      { name: "Loop", prefix: "loop", body: "for $1 {\n\t$0\n}", description: "A loop" },
      { name: "Plain", prefix: "p", body: "plain $0" },
    ]);
    expect(snippetItems("not json")).toEqual([]);
  });
});

describe("snippet prefixes over the typed text", () => {
  it.each([
    ["#reg", "#region", 4],
    ["  #", "#region", 1],
    ["#region", "#region", 7],
    ["for", "for", 3],
    ["x = fo", "for", 2],
    // Inside a word, a prefix that begins with a letter starts nothing.
    ["xreg", "region", 0],
    ["#end", "#region", 0],
    ["", "#region", 0],
  ])("%j before the caret, %j -> %s", (line, prefix, expected) => {
    expect(snippetOverlap(line, prefix)).toBe(expected);
  });
});
