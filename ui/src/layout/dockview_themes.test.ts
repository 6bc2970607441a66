import { describe, expect, it } from "vitest";
import { withoutOtherDockThemes } from "../../plugins/dockview_themes.mjs";
// Read from disk: the test runner hands style sheets to tests empty (and the page has no Node types).
const FS: string = "node:fs";
const { readFileSync } = (await import(/* @vite-ignore */ FS)) as { readFileSync(path: URL, encoding: "utf8"): string };
const shipped = readFileSync(new URL("../../node_modules/dockview-react/dist/styles/dockview.css", import.meta.url), "utf8");

const ID = "/x/ui/node_modules/dockview-react/dist/styles/dockview.css";

// The selectors of a sheet's plain rules, comments left out.
function selectors(css: string): string[] {
  return [...css.replace(/\/\*[\s\S]*?\*\//g, "").matchAll(/([^{}]+)\{[^{}]*\}/g)].map((m) => m[1].trim());
}

describe("the docking library's style sheet as built", () => {
  it("keeps every rule that styles the layout and drops the themes the page never uses", () => {
    const built = withoutOtherDockThemes(shipped, ID)!;
    expect(built.length).toBeLessThan(shipped.length * 0.5);
    const before = selectors(shipped);
    const after = new Set(selectors(built));
    for (const selector of before) {
      const themed = selector.split(",").every((s) => /\.dockview-theme-[\w-]+/.test(s));
      if (!themed) expect(after.has(selector), selector).toBe(true);
    }
    expect([...after].some((s) => /dockview-theme-(abyss|dark|light|dracula)\b/.test(s))).toBe(false);
  });

  it.each([
    ["a rule of another theme", ".dockview-theme-dark .dv-tab { color: red; }", ""],
    ["a list naming another theme and a plain class", ".dockview-theme-dark .dv-tab, .dv-tab.x { color: red; }", "kept"],
    ["the page's own theme", ".dockview-theme-zolt .dv-tab { color: red; }", "kept"],
    ["an at-rule", "@media (max-width: 1px) { .dockview-theme-dark .dv-tab { color: red; } }", "kept"],
  ])("%s", (_what, rule, fate) => {
    const css = `${rule}.dockview-theme-nord { --x: 1; }`;
    const built = withoutOtherDockThemes(css, ID)!;
    expect(built.includes(rule)).toBe(fate === "kept");
    expect(built).not.toContain("dockview-theme-nord {");
  });

  it("leaves other sheets and the sheet read as text alone, and fails when there is no theme to drop", () => {
    expect(withoutOtherDockThemes(".a{}", "/x/ui/src/shell/shell.css")).toBeNull();
    expect(withoutOtherDockThemes(".a{}", `${ID}?raw`)).toBeNull();
    expect(() => withoutOtherDockThemes(".dv-tab { color: red; }", ID)).toThrow(/no colour-theme rules/);
  });
});
