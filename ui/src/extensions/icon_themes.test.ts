import { describe, expect, it } from "vitest";
import { contributedIconThemes, findIconTheme, fontCharacter, iconDefinitionId, parseIconTheme, type IconQuery } from "./icon_themes";

const list = [
  {
    id: "vscode.vscode-theme-seti",
    manifest: {
      contributes: {
        iconThemes: [
          { id: "vs-seti", label: "Seti (Visual Studio Code)", path: "./icons/vs-seti-icon-theme.json" },
          { label: "Minimal", path: "icons/minimal.json" },
          { id: "no-file", label: "No file" },
          "not an object",
        ],
      },
    },
  },
  { id: "pub.other", manifest: { contributes: { iconThemes: { id: "not a list" } } } },
  { id: "pub.none", manifest: null },
];

describe("contributed file icon themes", () => {
  it("lists the themes with a file and finds one by id or label, case aside", () => {
    const themes = contributedIconThemes(list);
    expect(themes.map((t) => [t.extensionId, t.id, t.label, t.path])).toEqual([
      ["vscode.vscode-theme-seti", "vs-seti", "Seti (Visual Studio Code)", "./icons/vs-seti-icon-theme.json"],
      ["vscode.vscode-theme-seti", "Minimal", "Minimal", "icons/minimal.json"],
    ]);
    const cases: [unknown, string | null][] = [
      ["vs-seti", "vs-seti"],
      ["Seti (Visual Studio Code)", "vs-seti"],
      ["  VS-SETI ", "vs-seti"],
      ["minimal", "Minimal"],
      ["no-file", null],
      ["", null],
      [42, null],
      [undefined, null],
    ];
    for (const [setting, id] of cases) expect(findIconTheme(setting, themes)?.id ?? null, String(setting)).toBe(id);
  });
});

// A theme in the shape real ones have: comments, a trailing comma, font and image icons, a light part.
const THEME = `{
  // fonts first, as seti has them
  "fonts": [
    { "id": "seti", "src": [{ "path": "./seti.woff", "format": "woff" }], "weight": "normal", "size": "150%" },
    { "id": "broken", "src": [{ "format": "woff" }] },
    { "id": "outside", "src": [{ "path": "../../x.woff" }] }
  ],
  "iconDefinitions": {
    "_default": { "fontCharacter": "\\\\E023", "fontColor": "#d4d7d6" },
    "_js": { "fontCharacter": "\\\\E051", "fontColor": "#cbcb41" },
    "_js_light": { "fontCharacter": "\\\\E051", "fontColor": "#b7b73b" },
    "_markdown": { "fontCharacter": "\\\\E060", "fontColor": "#519aba" },
    "_test_js": { "iconPath": "../images/test.svg" },
    "_pkg": { "iconPath": "./images/package.png" },
    "_folder": { "iconPath": "images/folder.svg" },
    "_folder_open": { "iconPath": "images/folder-open.svg" },
    "_src": { "iconPath": "images/src.svg" },
    "_src_open": { "iconPath": "images/src-open.svg" },
    "_root": { "iconPath": "images/root.svg" },
    "_escape": { "iconPath": "../../../etc/passwd.svg" },
    "_empty": {},
  },
  "file": "_default",
  "folder": "_folder",
  "folderExpanded": "_folder_open",
  "rootFolder": "_root",
  "fileExtensions": { "JS": "_js", "test.js": "_test_js", "evil": "_escape", "ghost": "_missing" },
  "fileNames": { "Package.json": "_pkg" },
  "folderNames": { "src": "_src" },
  "folderNamesExpanded": { "src": "_src_open" },
  "languageIds": { "markdown": "_markdown", "javascript": "_js" },
  "light": { "fileExtensions": { "js": "_js_light" }, "languageIds": { "javascript": "_js_light" } },
}`;

describe("reading a file icon theme", () => {
  const theme = parseIconTheme(THEME, "icons/theme.json");

  it("reads definitions, fonts and images against the theme file, refusing what climbs out", () => {
    expect(theme).not.toBeNull();
    const d = theme!.definitions;
    expect(d._default).toEqual({ fontCharacter: "\uE023", fontColor: "#d4d7d6" });
    expect(d._test_js).toEqual({ iconPath: "images/test.svg" });
    expect(d._pkg).toEqual({ iconPath: "icons/images/package.png" });
    expect(d._escape).toBeUndefined();
    expect(d._empty).toBeUndefined();
    expect(theme!.fonts).toEqual([{ id: "seti", path: "icons/seti.woff", format: "woff", weight: "normal", style: undefined, size: "150%" }]);
  });

  it("answers the definition of each file and folder", () => {
    const cases: [IconQuery, string | null][] = [
      [{ name: "main.js" }, "_js"],
      [{ name: "MAIN.JS" }, "_js"],
      [{ name: "a.test.js" }, "_test_js"],
      [{ name: "package.json" }, "_pkg"],
      [{ name: "PACKAGE.JSON" }, "_pkg"],
      [{ name: "notes.md", languageId: "markdown" }, "_markdown"],
      [{ name: "notes.md" }, "_default"],
      // A file name beats the language; an ending beats it too.
      [{ name: "package.json", languageId: "markdown" }, "_pkg"],
      [{ name: "x.js", languageId: "markdown" }, "_js"],
      // Endings whose definition is missing or unsafe fall through to the default.
      [{ name: "a.ghost" }, "_default"],
      [{ name: "a.evil" }, "_default"],
      [{ name: "Makefile" }, "_default"],
      [{ name: ".js" }, "_js"],
      [{ name: "src", folder: true }, "_src"],
      [{ name: "src", folder: true, expanded: true }, "_src_open"],
      [{ name: "lib", folder: true }, "_folder"],
      [{ name: "lib", folder: true, expanded: true }, "_folder_open"],
      [{ name: "work", folder: true, root: true }, "_root"],
      [{ name: "work", folder: true, root: true, expanded: true }, "_root"],
      // The light part wins where it has an answer, and the dark one stands for the rest.
      [{ name: "main.js", variant: "light" }, "_js_light"],
      [{ name: "script", languageId: "javascript", variant: "light" }, "_js_light"],
      [{ name: "package.json", variant: "light" }, "_pkg"],
      [{ name: "main.js", variant: "highContrast" }, "_js"],
    ];
    for (const [query, id] of cases) expect(iconDefinitionId(theme!, query), JSON.stringify(query)).toBe(id);
  });

  it("answers null where the theme has nothing, so the built-in icon stays", () => {
    const bare = parseIconTheme('{ "iconDefinitions": { "_js": { "fontCharacter": "J" } }, "fileExtensions": { "js": "_js" } }', "t.json")!;
    expect(iconDefinitionId(bare, { name: "a.js" })).toBe("_js");
    expect(iconDefinitionId(bare, { name: "a.py" })).toBeNull();
    expect(iconDefinitionId(bare, { name: "src", folder: true })).toBeNull();
  });

  it("refuses what is not a theme object", () => {
    for (const text of ["", "[]", "42", "null", "not json"]) expect(parseIconTheme(text, "t.json"), text).toBeNull();
  });

  it("turns a font character escape into the character", () => {
    const cases: [string, string][] = [
      ["\\E001", "\uE001"],
      ["\\f101", "\uF101"],
      ["\\1F600", "\u{1F600}"],
      ["A", "A"],
      ["\\", "\\"],
      ["\\110000", "\\110000"],
    ];
    for (const [value, character] of cases) expect(fontCharacter(value), value).toBe(character);
  });
});
