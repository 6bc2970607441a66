import { describe, expect, it } from "vitest";
import { editorLanguages, globToRegExp, selectorScore, type DocumentSelector } from "./language_selector";

const ini = { scheme: "file", path: "/work/conf/app.ini", languageId: "ini" };
const untitled = { scheme: "untitled", path: "Untitled-1", languageId: "ini" };

describe("document selectors", () => {
  it.each<[string, DocumentSelector, typeof ini, number]>([
    ["a language text", "ini", ini, 10],
    ["another language", "python", ini, 0],
    ["any language", "*", ini, 5],
    ["a language filter", { language: "ini" }, ini, 10],
    ["scheme and language", { language: "ini", scheme: "file" }, ini, 10],
    ["a scheme that differs fails the whole filter", { language: "ini", scheme: "file" }, untitled, 0],
    ["any scheme with the language", { language: "ini", scheme: "*" }, untitled, 10],
    ["any scheme alone", { scheme: "*" }, untitled, 5],
    ["a pattern that matches", { pattern: "**/*.ini" }, ini, 10],
    ["a pattern that does not match", { language: "ini", pattern: "**/*.cfg" }, ini, 0],
    ["a relative pattern inside its base", { pattern: { base: "/work", pattern: "conf/*.ini" } }, ini, 10],
    ["a relative pattern outside its base", { pattern: { base: "/other", pattern: "**" } }, ini, 0],
    ["notebook filters never match a text document", { language: "ini", notebookType: "jupyter" }, ini, 0],
    ["an empty filter matches nothing", {}, ini, 0],
    ["the best filter of a list counts", ["*", { language: "python" }, { language: "ini", scheme: "file" }], ini, 10],
  ])("%s", (_name, selector, document, score) => {
    expect(selectorScore(selector, document)).toBe(score);
  });

  it.each([
    ["**/*.ini", "/a/b/c.ini", true],
    ["**/*.ini", "c.ini", true],
    ["*.ini", "/a/c.ini", false],
    ["/a/*.{ini,cfg}", "/a/c.cfg", true],
    ["/a/?.ini", "/a/cc.ini", false],
    ["/a/[abc].ini", "/a/b.ini", true],
    ["/a/[!abc].ini", "/a/b.ini", false],
    ["/a/b+c.ini", "/a/b+c.ini", true],
    ["/a/**", "/a/b/c/d", true],
  ])("glob %s against %s", (glob, path, matches) => {
    expect(globToRegExp(glob).test(path)).toBe(matches);
  });

  it("registers for the named languages, or all when a filter does not limit the language", () => {
    expect(editorLanguages(["ini", { language: "python", scheme: "file" }, { language: "ini" }])).toEqual(["ini", "python"]);
    expect(editorLanguages([{ language: "ini" }, { scheme: "file", pattern: "**/*.zlang" }])).toBe("*");
    expect(editorLanguages("*")).toBe("*");
  });
});
