import { describe, expect, it } from "vitest";
import { withoutDockComponentNames } from "../../plugins/dockview_names.mjs";

// Read from disk, as shipped (the page has no Node types).
const FS: string = "node:fs";
const { readFileSync } = (await import(/* @vite-ignore */ FS)) as { readFileSync(path: URL, encoding: "utf8"): string };
const ID = "/x/ui/node_modules/dockview-react/dist/package/main.esm.mjs";
const shipped = readFileSync(new URL("../../node_modules/dockview-react/dist/package/main.esm.mjs", import.meta.url), "utf8");

describe("the docking library's React module as built", () => {
  it("loses only its components' names and marks their making free of side effects", () => {
    const built = withoutDockComponentNames(shipped, ID)!;
    expect(built).not.toMatch(/\.displayName = "/);
    for (const name of ["DockviewReact", "SplitviewReact", "GridviewReact", "PaneviewReact"]) {
      expect(built).toContain(`const ${name} = /*#__PURE__*/ React.forwardRef(`);
    }
    // Nothing else changes: taking the two edits back gives the module as shipped, less the names.
    const back = built.replace(/\/\*#__PURE__\*\/ React\.forwardRef\(/g, "React.forwardRef(");
    expect(back).toBe(shipped.replace(/^[A-Za-z_$][\w$]*\.displayName = "[^"\n]*";$/gm, ""));
  });

  it("leaves other modules alone and fails when there is nothing to leave out", () => {
    expect(withoutDockComponentNames('X.displayName = "X";', "/x/ui/src/shell/Canvas.tsx")).toBeNull();
    expect(withoutDockComponentNames('X.displayName = "X";', `${ID}?raw`)).toBeNull();
    expect(() => withoutDockComponentNames("export const x = 1;", ID)).toThrow(/no component naming statements/);
  });
});
