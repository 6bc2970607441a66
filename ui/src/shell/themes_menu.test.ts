import { describe, expect, it } from "vitest";
import { setUserSettings } from "../settings/effective";
import { themesMenu } from "./themes_menu";

describe("the Themes entries of the Manage menu", () => {
  it("list the three colour themes with the one in use checked, and the built-in file icons", () => {
    setUserSettings({ "workbench.theme": "zolt-light" });
    const [color, icons] = themesMenu().submenu ?? [];
    expect(color.label).toBe("Color Theme");
    expect(color.submenu?.map((item) => [item.label, !!item.checked])).toEqual([
      ["ZOLT Dark", false],
      ["ZOLT Light", true],
      ["ZOLT High Contrast", false],
    ]);
    expect(icons.label).toBe("File Icon Theme");
    expect(icons.submenu?.map((item) => [item.label, !!item.checked])).toEqual([["Built-in File Icons", true]]);
  });
});
