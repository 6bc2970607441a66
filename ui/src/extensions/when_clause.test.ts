import { describe, expect, it } from "vitest";
import { evaluateWhen } from "./when_clause";

// A desktop window with a Markdown file open, as the palette sees it.
const keys: Record<string, unknown> = {
  isWeb: false,
  isLinux: true,
  activeEditor: "workbench.editors.files.textFileEditor",
  editorLangId: "markdown",
  resourceExtname: ".md",
  "config.npm.enableScriptExplorer": true,
  count: 3,
  languages: ["markdown", "json"],
};
const context = (key: string) => keys[key];

describe("when clauses", () => {
  it.each([
    ["false", false],
    ["true", true],
    ["never", false],
    ["isWeb", false],
    ["!isWeb", true],
    ["activeEditor && !activeEditorIsReadonly", true],
    ["editorLangId =~ /^(markdown|prompt|instructions)$/ && !notebookEditorFocused", true],
    ["editorLangId =~ /^(json)$/", false],
    ["activeWebviewPanelId == 'markdown.preview' || activeCustomEditorId == 'vscode.markdown.preview.editor'", false],
    ["activeEditor == workbench.editors.files.textFileEditor && resourceExtname == '.svg'", false],
    ["resourceExtname != '.svg'", true],
    ["config.npm.enableScriptExplorer", true],
    ["count >= 3 && count < 4", true],
    ["editorLangId in languages", true],
    ["resourceExtname not in languages", true],
    ["(isWeb || isLinux) && !(count == 2)", true],
    ["editorLangId =~ /MARKDOWN/i", true],
    ["editorLangId =~ /a\\/b/", false],
    // Unreadable clauses are false.
    ["", false],
    ["isLinux &&", false],
    ["(isLinux", false],
    ["editorLangId == 'markdown", false],
  ])("%s -> %s", (clause, expected) => {
    expect(evaluateWhen(clause, context)).toBe(expected);
  });
});
