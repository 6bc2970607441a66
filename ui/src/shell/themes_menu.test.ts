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

describe("the File Icon Theme entries", () => {
  it("list the icon themes of enabled extensions after the built-in icons, the one in use checked", async () => {
    const { useInstalled } = await import("../exthost/installed");
    const manifest = { contributes: { iconThemes: [{ id: "vs-seti", label: "Seti (Visual Studio Code)", path: "./icons/seti.json" }] } };
    useInstalled.setState({ list: [{ id: "vscode.vscode-theme-seti", dir: "/x", manifest }], loaded: true });
    const entries = () => (themesMenu().submenu ?? [])[1].submenu?.map((item) => [item.label, !!item.checked]);
    const cases: [string, [string, boolean][]][] = [
      ["", [["Built-in File Icons", true], ["Seti (Visual Studio Code)", false]]],
      ["vs-seti", [["Built-in File Icons", false], ["Seti (Visual Studio Code)", true]]],
      ["Seti (Visual Studio Code)", [["Built-in File Icons", false], ["Seti (Visual Studio Code)", true]]],
      // A name that nothing installed has leaves the built-in icons in use.
      ["no-such-icons", [["Built-in File Icons", true], ["Seti (Visual Studio Code)", false]]],
    ];
    for (const [setting, expected] of cases) {
      setUserSettings({ "workbench.iconTheme": setting });
      expect(entries(), setting).toEqual(expected);
    }
    useInstalled.setState({ list: [], loaded: false });
  });
});
