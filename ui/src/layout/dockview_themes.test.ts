import { describe, expect, it } from "vitest";
import { shippedSheet, withoutLibraryThemes } from "../../plugins/dockview_themes.mjs";

const shipped = shippedSheet();

describe("the docking library's style sheet as built", () => {
  it("keeps no rule of the library's own themes and every other rule", () => {
    const { css, dropped } = withoutLibraryThemes(shipped);
    expect(shipped).toContain(".dockview-theme-abyss");
    expect(dropped).toBeGreaterThan(100);
    expect(css).not.toContain(".dockview-theme-");
    // The layout's own rules stay, media queries and all.
    for (const kept of [".dv-groupview", ".dv-tab", "@media (pointer: coarse)", ".dv-svg"]) expect(css).toContain(kept);
    expect(css.length).toBeLessThan(shipped.length / 2);
  });

  it("drops a rule only when all its selectors name a library theme", () => {
    const css = [
      ".dockview-theme-dark { --a: 1; }",
      ".dockview-theme-dark .dv-tab, .dv-tab:is(.a, .b) { color: red; }",
      ".dockview-theme-zolt .dv-tab { color: blue; }",
      "/* a { } comment */ .dockview-theme-nord, .dockview-theme-vs .x:not(.y, .z) { b: 2; }",
      "@media (hover: none) { .dockview-theme-dark .x { c: 3; } }",
    ].join("\n");
    const { css: out, dropped } = withoutLibraryThemes(css);
    expect(dropped).toBe(2);
    expect(out).not.toContain("--a: 1");
    expect(out).not.toContain("b: 2");
    expect(out).toContain(".dv-tab:is(.a, .b) { color: red; }");
    expect(out).toContain(".dockview-theme-zolt .dv-tab { color: blue; }");
    expect(out).toContain("@media (hover: none)");
  });

  it("fails on a rule that does not end", () => {
    expect(() => withoutLibraryThemes(".a { color: red;")).toThrow(/does not end/);
  });
});
