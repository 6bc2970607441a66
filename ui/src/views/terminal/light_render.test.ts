// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { LightRows, paletteColor, styleCss, type LightSnapshot, type LightStyle } from "./light_render";

const palette = { background: "#101010", foreground: "#e0e0e0", cursor: "#ffffff", red: "#aa0000", brightRed: "#ff5555" };

describe("styleCss", () => {
  it.each<[string, LightStyle | undefined, string]>([
    ["no style", undefined, ""],
    ["the default look", {}, ""],
    ["a theme colour", { fg: 1 }, "color:#aa0000"],
    ["a colour the theme leaves out takes the emulator's own", { fg: 2 }, "color:#4e9a06"],
    ["bold in one of the first eight shows bright", { fg: 1, bold: true }, "color:#ff5555;font-weight:bold"],
    ["the colour cube", { bg: 196 }, "background-color:#ff0000"],
    ["the grey ramp", { fg: 244 }, "color:#808080"],
    ["rgb", { fg: "#12ab34" }, "color:#12ab34"],
    ["inverse of the defaults", { inverse: true }, "color:#101010;background-color:#e0e0e0"],
    ["inverse of a colour", { fg: 1, inverse: true }, "color:#101010;background-color:#aa0000"],
    ["faint, underline and strike", { faint: true, underline: true, strike: true }, "opacity:0.5;text-decoration:underline line-through"],
    ["a colour that is not one is left out", { fg: "red;position:fixed", bg: 999 }, ""],
  ])("%s", (_name, style, css) => {
    expect(styleCss(style, palette)).toBe(css);
  });

  it("maps the ends of the palette", () => {
    expect(paletteColor(16, {})).toBe("#000000");
    expect(paletteColor(231, {})).toBe("#ffffff");
    expect(paletteColor(232, {})).toBe("#080808");
    expect(paletteColor(255, {})).toBe("#eeeeee");
  });
});

function snapshot(rows: LightSnapshot["rows"], styles: LightStyle[] = [{}], cursor = { row: 0, col: 0, visible: false }): LightSnapshot {
  return { id: 1, version: 1, cols: 80, rows, styles, cursor };
}

describe("LightRows", () => {
  it("draws runs as text and styled spans", () => {
    const root = document.createElement("div");
    const rows = new LightRows(root);
    rows.setPalette(palette);
    rows.show(snapshot([[["$ ", 0], ["error", 1]], []], [{}, { fg: 1 }]));
    expect(rows.text()).toEqual(["$ error", ""]);
    const span = root.querySelector(".zv-light-rows span") as HTMLElement;
    expect(span.textContent).toBe("error");
    expect(span.style.color).toBe("rgb(170, 0, 0)");
  });

  it("keeps the elements of rows that did not change and drops rows that went", () => {
    const root = document.createElement("div");
    const rows = new LightRows(root);
    rows.show(snapshot([[["one", 0]], [["two", 0]], [["three", 0]]]));
    const [first, second] = root.querySelectorAll(".zv-light-rows > div");
    const firstText = first.firstChild;
    rows.show(snapshot([[["one", 0]], [["TWO", 0]]]));
    const after = root.querySelectorAll(".zv-light-rows > div");
    expect(after.length).toBe(2);
    expect(after[0]).toBe(first);
    expect(after[0].firstChild).toBe(firstText);
    expect(after[1]).toBe(second);
    expect(rows.text()).toEqual(["one", "TWO"]);
  });

  it("draws a row again when only its style changed", () => {
    const root = document.createElement("div");
    const rows = new LightRows(root);
    rows.setPalette(palette);
    rows.show(snapshot([[["ok", 0]]], [{}]));
    rows.show(snapshot([[["ok", 0]]], [{ fg: 1 }]));
    expect((root.querySelector(".zv-light-rows span") as HTMLElement).style.color).toBe("rgb(170, 0, 0)");
  });

  it("places the cursor on its cell while it is visible", () => {
    const root = document.createElement("div");
    const rows = new LightRows(root);
    rows.setCell(8, 17);
    rows.show(snapshot([[["$ ", 0]], []], [{}], { row: 1, col: 3, visible: true }));
    const cursor = root.querySelector(".zv-light-cursor") as HTMLElement;
    expect(cursor.hidden).toBe(false);
    expect(cursor.style.transform).toBe("translate(24px, 17px)");
    rows.show(snapshot([[["$ ", 0]], []], [{}], { row: 1, col: 3, visible: false }));
    expect(cursor.hidden).toBe(true);
    rows.show(snapshot([[["$ ", 0]]], [{}], { row: 5, col: 0, visible: true }));
    expect(cursor.hidden).toBe(true);
  });

  it("writes nothing to the page for a screen that did not change", () => {
    const root = document.createElement("div");
    const rows = new LightRows(root);
    rows.setPalette(palette);
    rows.setCell(8, 17);
    const screen = () => snapshot([[["$ ", 0], ["make", 1]], [["done", 0]]], [{}, { fg: 1 }], { row: 1, col: 4, visible: true });
    rows.show(screen());
    const observer = new MutationObserver(() => {});
    observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
    rows.show(screen());
    expect(observer.takeRecords()).toEqual([]);
    // A moved cursor alone changes the cursor alone.
    rows.show(snapshot([[["$ ", 0], ["make", 1]], [["done", 0]]], [{}, { fg: 1 }], { row: 1, col: 5, visible: true }));
    const changed = observer.takeRecords().map((r) => (r.target as HTMLElement).className);
    expect(changed.length).toBeGreaterThan(0);
    expect(new Set(changed)).toEqual(new Set(["zv-light-cursor"]));
    observer.disconnect();
  });
});
