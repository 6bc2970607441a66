import { describe, expect, it } from "vitest";
import { contributedColorThemes, findColorTheme, loadThemeDocument, siblingPath, workbenchVariables } from "./color_themes";

const list = [
  {
    id: "vscode.theme-monokai",
    manifest: {
      contributes: {
        themes: [
          { id: "Monokai", label: "Monokai", uiTheme: "vs-dark", path: "./themes/monokai-color-theme.json" },
          { label: "Dimmed", uiTheme: "unknown", path: "./themes/dimmed.json" },
          { label: "No file" },
        ],
      },
    },
  },
  { id: "pub.other", manifest: { contributes: { themes: "not a list" } } },
  { id: "pub.none", manifest: null },
];

describe("contributed colour themes", () => {
  it("lists the themes with a file, and finds one by id or label, case aside", () => {
    const themes = contributedColorThemes(list);
    expect(themes.map((t) => [t.id, t.label, t.uiTheme])).toEqual([
      ["Monokai", "Monokai", "vs-dark"],
      ["Dimmed", "Dimmed", "vs-dark"],
    ]);
    const cases: [unknown, string | null][] = [
      ["Monokai", "Monokai"],
      ["monokai", "Monokai"],
      [" Dimmed ", "Dimmed"],
      ["Solarized", null],
      ["", null],
      [7, null],
    ];
    for (const [setting, id] of cases) expect(findColorTheme(setting, themes)?.id ?? null).toBe(id);
  });

  it("keeps included paths inside the extension", () => {
    const cases: [string, string, string | null][] = [
      ["./themes/dark.json", "./base.json", "themes/base.json"],
      ["themes/dark.json", "../shared/base.json", "shared/base.json"],
      ["themes/dark.json", "../../outside.json", null],
      ["dark.json", "/etc/passwd", null],
    ];
    for (const [from, relative, out] of cases) expect(siblingPath(from, relative)).toBe(out);
  });
});

describe("theme files", () => {
  it("reads colours and token rules, the including file over the included one", async () => {
    const files: Record<string, string> = {
      "themes/dark.json": `{
        // comments and trailing commas are allowed in theme files
        "include": "./base.json",
        "colors": { "editor.background": "#272822", "sideBar.background": "#1e1f1c", "bad": "red", },
        "tokenColors": [
          { "settings": { "foreground": "#F8F8F2", "background": "#000000" } },
          { "scope": "comment", "settings": { "foreground": "#88846F", "fontStyle": "italic" } },
          { "scope": ["keyword", "storage"], "settings": { "foreground": "#F92672" } },
          { "scope": "string, constant.other.symbol", "settings": { "foreground": "#E6DB74" } },
        ],
      }`,
      "themes/base.json": `{ "colors": { "editor.background": "#111111", "editor.foreground": "#eeeeee" },
        "tokenColors": [{ "scope": "variable", "settings": { "foreground": "#ffffff" } }] }`,
    };
    // As the back end reads them: a leading "./" names the same file.
    const read = async (path: string) => files[path.replace(/^(\.\/)+/, "")] ?? null;
    const theme = await loadThemeDocument("./themes/dark.json", read);
    expect(theme?.colors).toEqual({ "editor.background": "#272822", "editor.foreground": "#eeeeee", "sideBar.background": "#1e1f1c" });
    expect(theme?.rules).toEqual([
      { token: "variable", foreground: "ffffff" },
      { token: "comment", foreground: "88846F", fontStyle: "italic" },
      { token: "keyword", foreground: "F92672" },
      { token: "storage", foreground: "F92672" },
      { token: "string", foreground: "E6DB74" },
      { token: "constant.other.symbol", foreground: "E6DB74" },
    ]);
    expect(workbenchVariables(theme!.colors)).toEqual({ "--bg": "#272822", "--fg": "#eeeeee", "--surface": "#1e1f1c" });
  });

  it("gives nothing for a missing or broken file, and stops a loop of includes", async () => {
    expect(await loadThemeDocument("a.json", async () => null)).toBeNull();
    expect(await loadThemeDocument("a.json", async () => "[1, 2]")).toBeNull();
    const looping = await loadThemeDocument("a.json", async () => '{"include": "./a.json", "colors": {"editor.background": "#010203"}}');
    expect(looping?.colors).toEqual({ "editor.background": "#010203" });
  });
});
