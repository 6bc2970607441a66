import { describe, expect, it } from "vitest";
import { indentText, languageText, positionText } from "./status";

describe("status bar texts of the editor", () => {
  it.each([
    [{ line: 1, column: 1, selected: 0, selections: 1 }, "Ln 1, Col 1"],
    [{ line: 12, column: 40, selected: 0, selections: 1 }, "Ln 12, Col 40"],
    [{ line: 3, column: 7, selected: 12, selections: 1 }, "Ln 3, Col 7 (12 selected)"],
    [{ line: 3, column: 7, selected: 0, selections: 3 }, "Ln 3, Col 7 (3 selections)"],
    [{ line: 2, column: 1, selected: 9, selections: 2 }, "Ln 2, Col 1 (2 selections, 9 selected)"],
  ])("position %o reads %s", (status, text) => {
    expect(positionText(status)).toBe(text);
  });

  it("names the indentation by spaces or tab size", () => {
    expect(indentText(true, 4)).toBe("Spaces: 4");
    expect(indentText(false, 8)).toBe("Tab Size: 8");
  });

  it("names the language by its first alias, else its id", () => {
    expect(languageText("typescript", ["TypeScript", "ts"])).toBe("TypeScript");
    expect(languageText("plaintext", [])).toBe("Plain Text");
    expect(languageText("plaintext")).toBe("Plain Text");
    expect(languageText("zig", undefined)).toBe("zig");
  });
});
