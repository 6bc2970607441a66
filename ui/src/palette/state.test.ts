import { describe, expect, it } from "vitest";
import { paletteMode } from "./state";

describe("paletteMode", () => {
  it.each([
    ["", false, "files"],
    ["main.ts", false, "files"],
    [">", false, "commands"],
    [">git", false, "commands"],
    [":12", false, "line"],
    [">anything", true, "pick"],
  ])("%s (picking %s) is %s", (text, picking, mode) => {
    expect(paletteMode(text, picking)).toBe(mode);
  });
});
