import { describe, expect, it } from "vitest";
import { restrictedWarning } from "./effective";

describe("the Restricted Mode warning", () => {
  it.each([
    [["terminal.shell"], "Restricted Mode: ignored setting terminal.shell from .zolt/settings.json. Trust this folder to apply it."],
    [
      ["terminal.shell", "extensions.nodePath"],
      "Restricted Mode: ignored settings terminal.shell, extensions.nodePath from .zolt/settings.json. Trust this folder to apply them.",
    ],
  ])("names %j", (keys, text) => {
    expect(restrictedWarning(keys)).toBe(text);
  });
});
