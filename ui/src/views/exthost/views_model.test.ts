import { describe, expect, it } from "vitest";
import { contributedCustomEditors, customEditorFor, patternScore } from "./custom_editors";
import { collapseAll, emptyTree, invalidate, reveal, rows, ROOT, setChildren, setError, setExpanded, toLoad, type TreeItemRecord } from "./tree_model";

const item = (handle: string, collapsibleState = 0): TreeItemRecord => ({ handle, label: handle.split("/").pop()!, collapsibleState });
const shown = (model: ReturnType<typeof emptyTree>) =>
  rows(model).map((r) => (r.kind === "item" ? `${"  ".repeat(r.depth)}${r.node.label}${r.expanded ? " (open)" : ""}` : `${"  ".repeat(r.depth)}[${r.kind}]`));

describe("an extension tree view's rows", () => {
  const loaded = () => {
    let m = setChildren(emptyTree(), ROOT, [item("/a", 1), item("/b", 2), item("/leaf")]);
    m = setChildren(m, "/b", [item("/b/x", 1)]);
    return m;
  };

  it("fetches the top level, then only open rows whose children are unknown", () => {
    expect(toLoad(emptyTree())).toEqual([ROOT]);
    expect(shown(emptyTree())).toEqual(["[loading]"]);
    const m = loaded();
    // "/b" came expanded and has its children; "/a" is closed; "/b/x" is closed.
    expect(toLoad(m)).toEqual([]);
    expect(shown(m)).toEqual(["a", "b (open)", "  x", "leaf"]);
    const opened = setExpanded(m, "/a", true);
    expect(toLoad(opened)).toEqual(["/a"]);
    expect(shown(opened)).toEqual(["a (open)", "  [loading]", "b (open)", "  x", "leaf"]);
    // A leaf never opens, whatever is asked.
    expect(shown(setExpanded(m, "/leaf", true))).toEqual(shown(m));
  });

  it("a refresh of one item fetches its parent's children again and keeps open rows open", () => {
    let m = setExpanded(loaded(), "/b/x", true);
    m = setChildren(m, "/b/x", [item("/b/x/deep")]);
    const refreshed = invalidate(m, ["/b/x"]);
    expect(toLoad(refreshed)).toEqual(["/b"]);
    expect(refreshed.nodes["/b/x/deep"]).toBeUndefined();
    const back = setChildren(refreshed, "/b", [item("/b/x", 1), item("/b/y")]);
    // "/b/x" is open again (the user's choice survives) and its children are fetched anew.
    expect(toLoad(back)).toEqual(["/b/x"]);
    expect(shown(back)).toEqual(["a", "b (open)", "  x (open)", "    [loading]", "  y", "leaf"]);
  });

  it("a whole-tree refresh starts from the top level; late answers for gone parents are dropped", () => {
    const m = invalidate(select(loaded(), "/b/x"), null);
    expect(toLoad(m)).toEqual([ROOT]);
    expect(Object.keys(m.nodes)).toEqual([]);
    expect(setChildren(m, "/b", [item("/b/z")])).toBe(m);
    // The selection goes once its item is not there after the new fetch.
    expect(setChildren(m, ROOT, [item("/a")]).selected).toBeNull();
  });

  it("a failed fetch shows its message and is not retried by itself", () => {
    const m = setError(setExpanded(loaded(), "/a", true), "/a", "boom");
    expect(toLoad(m)).toEqual([]);
    expect(shown(m)[1]).toBe("  [error]");
  });

  it("reveal opens the ancestors and selects the item; collapse all closes every row", () => {
    const m = reveal(loaded(), ["/a", "/a/q"]);
    expect(m.expanded["/a"]).toBe(true);
    expect(m.expanded["/a/q"]).toBeUndefined();
    expect(m.selected).toBe("/a/q");
    expect(reveal(loaded(), ["/a"], { select: false, expand: 1 }).expanded["/a"]).toBe(true);
    expect(shown(collapseAll(loaded()))).toEqual(["a", "b", "leaf"]);
  });
});

function select(model: ReturnType<typeof emptyTree>, handle: string) {
  return { ...model, selected: handle };
}

describe("which custom editor claims a file", () => {
  it.each([
    ["*.box", "/w/a.box", 5],
    ["*.box", "/w/a.BOX", 5],
    ["*.box", "/w/a.box.txt", 0],
    ["Makefile", "/w/sub/Makefile", 10],
    ["Makefile", "/w/sub/Makefile.am", 0],
    ["**/docs/*.md", "/w/docs/a.md", 5],
    ["**/docs/*.md", "/w/docs/x/a.md", 0],
    ["*.{png,jpg}", "/w/p.jpg", 5],
    ["a?.txt", "/w/ab.txt", 5],
    ["a.(x)", "/w/a.(x)", 10],
  ])("%s against %s scores %d", (pattern, path, score) => {
    expect(patternScore(pattern, path)).toBe(score);
  });

  const manifest = (customEditors: unknown) => ({ main: "./m.js", contributes: { customEditors } });
  const list = [
    { id: "a.wild", dir: "/x/a", manifest: manifest([{ viewType: "a.any", selector: [{ filenamePattern: "*.box" }] }]) },
    { id: "b.exact", dir: "/x/b", manifest: manifest([{ viewType: "b.named", displayName: "Named", selector: [{ filenamePattern: "special.box" }] }]) },
    { id: "c.option", dir: "/x/c", manifest: manifest([{ viewType: "c.opt", priority: "option", selector: [{ filenamePattern: "*.img" }] }]) },
    { id: "d.off", dir: "/x/d", manifest: manifest([{ viewType: "d.off", selector: [{ filenamePattern: "*.off" }] }]) },
    { id: "f.kinds", dir: "/x/f", manifest: manifest([{ viewType: "f.preview", priority: { textEditor: "option", diffEditor: "option" }, selector: [{ filenamePattern: "*.md" }] }]) },
    { id: "g.kinds", dir: "/x/g", manifest: manifest([{ viewType: "g.main", priority: { textEditor: "default" }, selector: [{ filenamePattern: "*.g" }] }]) },
    { id: "h.builtin", dir: "/x/h", manifest: manifest([{ viewType: "h.image", priority: "builtin", selector: [{ filenamePattern: "*.{png,box}" }] }]) },
    { id: "e.broken", dir: "/x/e", manifest: manifest([{ viewType: "e.none", selector: [] }, { selector: [{ filenamePattern: "*.e" }] }]) },
  ];
  const editors = contributedCustomEditors(list, (id) => id === "d.off");

  it("reads the manifests, skipping switched-off extensions and editors without a pattern", () => {
    expect(editors.map((e) => [e.viewType, e.displayName, e.priority])).toEqual([
      ["a.any", "a.any", "default"],
      ["b.named", "Named", "default"],
      ["c.opt", "c.opt", "option"],
      ["f.preview", "f.preview", "option"],
      ["g.main", "g.main", "default"],
      ["h.image", "h.image", "builtin"],
    ]);
  });

  it("an exact name beats a wildcard; option editors and unclaimed files give none", () => {
    expect(customEditorFor("/w/special.box", editors)?.viewType).toBe("b.named");
    expect(customEditorFor("/w/other.box", editors)?.viewType).toBe("a.any");
    expect(customEditorFor("/w/pic.img", editors)).toBeNull();
    expect(customEditorFor("/w/x.off", editors)).toBeNull();
    expect(customEditorFor("/w/readme.md", editors)).toBeNull();
    expect(customEditorFor("/w/x.g", editors)?.viewType).toBe("g.main");
  });

  it("a builtin editor opens its files, after a default one for the same files", () => {
    expect(customEditorFor("/w/pic.png", editors)?.viewType).toBe("h.image");
    expect(customEditorFor("/w/other.box", editors)?.viewType).toBe("a.any");
  });
});
