import { describe, expect, it } from "vitest";
import { autoPlacement, checkSessionDoc, ClosedPaneStacks, evenRows, evenSizes, screenPlan, newPaneId, panelFirstHeight, rowsOf, sameRows, tidyPlan, tidyRows, type GridNode } from "./logic";

const leaf = (id: string, ...views: string[]): GridNode => ({ type: "leaf", data: { id, views: views.length ? views : [`p${id}`] } });
const branch = (...data: GridNode[]): GridNode => ({ type: "branch", data });

describe("tidyRows", () => {
  it.each<[string, GridNode, "HORIZONTAL" | "VERTICAL", string[][] | null]>([
    ["one row", branch(leaf("1"), leaf("2"), leaf("3")), "HORIZONTAL", [["p1", "p2", "p3"]]],
    ["rows under one another", branch(branch(leaf("1"), leaf("2")), branch(leaf("3"), leaf("4"))), "VERTICAL", [["p1", "p2"], ["p3", "p4"]]],
    ["a last row of one pane standing alone", branch(branch(leaf("1"), leaf("2")), leaf("3")), "VERTICAL", [["p1", "p2"], ["p3"]]],
    ["a column of single panes", branch(leaf("1"), leaf("2")), "VERTICAL", [["p1"], ["p2"]]],
    ["a group holding two panes", branch(leaf("1", "a", "b"), leaf("2")), "HORIZONTAL", null],
    ["a cell split again inside a row", branch(branch(leaf("1"), branch(leaf("2"), leaf("3")))), "VERTICAL", null],
    ["a split under a horizontal root", branch(leaf("1"), branch(leaf("2"), leaf("3"))), "HORIZONTAL", null],
    ["an empty grid", branch(), "HORIZONTAL", null],
  ])("%s", (_, root, orientation, rows) => {
    expect(tidyRows(root, orientation)).toEqual(rows);
  });
});

describe("rowsOf and sameRows", () => {
  it("lays panes out in order by the plan's row lengths", () => {
    expect(rowsOf(["a", "b", "c", "d", "e"], [2, 2, 1])).toEqual([["a", "b"], ["c", "d"], ["e"]]);
    expect(rowsOf(["a", "b", "c", "d", "e"], tidyPlan(5, 1600 / 900)!.perRow)).toEqual([["a", "b", "c"], ["d", "e"]]);
  });
  it("tells rows apart by order, length and count", () => {
    expect(sameRows([["a", "b"], ["c"]], [["a", "b"], ["c"]])).toBe(true);
    expect(sameRows([["a", "b"], ["c"]], [["b", "a"], ["c"]])).toBe(false);
    expect(sameRows([["a", "b"], ["c"]], [["a"], ["b", "c"]])).toBe(false);
    expect(sameRows([["a", "b", "c"]], [["a", "b"], ["c"]])).toBe(false);
  });
});

describe("tidyPlan", () => {
  it.each([
    // n, aspect, columns, rows, per row
    [5, 1600 / 900, 3, 2, [3, 2]],
    [2, 1600 / 900, 2, 1, [2]],
    [2, 0.5, 1, 2, [1, 1]],
    [4, 1600 / 900, 2, 2, [2, 2]],
    [3, 3, 3, 1, [3]],
    [7, 1600 / 900, 4, 2, [4, 3]],
  ])("%i panes at aspect %f → %i columns, %i rows", (n, aspect, columns, rows, perRow) => {
    expect(tidyPlan(n, aspect)).toEqual({ columns, rows, perRow });
  });
  it("leaves fewer than two panes alone", () => {
    expect(tidyPlan(1, 2)).toBeNull();
    expect(tidyPlan(0, 2)).toBeNull();
  });
  it("never leaves a whole row empty", () => {
    for (let n = 2; n <= 20; n++)
      for (const a of [0.3, 1, 1.78, 4]) {
        const plan = tidyPlan(n, a)!;
        expect(plan.perRow.reduce((x, y) => x + y, 0)).toBe(n);
        expect(Math.min(...plan.perRow)).toBeGreaterThan(0);
      }
  });
  it("splits lengths evenly with the remainder last", () => {
    expect(evenSizes(100, 3)).toEqual([33, 33, 34]);
  });
});

describe("autoPlacement", () => {
  it.each([
    [[{ id: "a", width: 800, height: 600 }], "a", "right"],
    [[{ id: "a", width: 600, height: 800 }], "a", "below"],
    [[{ id: "a", width: 400, height: 400 }, { id: "b", width: 400, height: 400 }], "b", "below"],
    [[{ id: "a", width: 900, height: 400 }, { id: "b", width: 300, height: 400 }], "a", "right"],
  ])("%j → %s %s", (groups, group, direction) => {
    expect(autoPlacement(groups)).toEqual({ group, direction });
  });
  it("has nothing to split without groups", () => {
    expect(autoPlacement([])).toBeNull();
  });
});

describe("pane ids", () => {
  it("are the type, the time and a counter in base 36", () => {
    const a = newPaneId("editor", 36 ** 3);
    const b = newPaneId("editor", 36 ** 3);
    expect(a).toMatch(/^editor-1000-[0-9a-z]+$/);
    expect(a).not.toBe(b);
  });
});

describe("closed-pane stacks", () => {
  const pane = (i: number) => ({ type: "editor", params: { path: `/p/${i}` }, title: `f${i}` });
  it("keeps 30 per folder, dropping the oldest", () => {
    const s = new ClosedPaneStacks();
    for (let i = 1; i <= 31; i++) s.push("/w", pane(i));
    expect(s.size("/w")).toBe(30);
    const popped = [];
    for (let p = s.pop("/w"); p; p = s.pop("/w")) popped.push(p.title);
    expect(popped[0]).toBe("f31");
    expect(popped[popped.length - 1]).toBe("f2");
  });
  it("does not offer one folder's panes in another; a trailing slash is the same folder", () => {
    const s = new ClosedPaneStacks();
    s.push("/w/", pane(1));
    expect(s.pop("/other")).toBeUndefined();
    expect(s.pop(null)).toBeUndefined();
    expect(s.pop("/w")?.title).toBe("f1");
  });
});

describe("checkSessionDoc", () => {
  const layout = (types: string[]) => ({
    grid: {},
    panels: Object.fromEntries(types.map((t, i) => [`p${i}`, { id: `p${i}`, contentComponent: t }])),
  });
  it.each([
    [null, "none"],
    ["", "none"],
    ['{"v":1,"layout":{}}', "ignored"],
    ["not json", "broken"],
    ["[1]", "broken"],
  ])("%j → %s", (text, kind) => {
    expect(checkSessionDoc(text).kind).toBe(kind);
  });
  it("refuses a layout with pane types this version lacks, naming them", () => {
    const result = checkSessionDoc(JSON.stringify({ v: 2, layout: layout(["editor", "hologram"]) }));
    expect(result).toEqual({ kind: "broken", reason: "it contains pane types this version does not have (hologram)" });
  });
  it("checks and defaults the side bars", () => {
    const result = checkSessionDoc(
      JSON.stringify({
        v: 2,
        layout: layout(["session"]),
        rail: { visible: false, view: "sessions", width: 5000 },
        dock: { width: 10, view: "chat" },
        expanded: ["/a", 3],
      }),
    );
    expect(result.kind).toBe("ok");
    if (result.kind !== "ok") return;
    expect(result.doc.rail).toEqual({ visible: false, view: "workspaces", width: 700 });
    expect(result.doc.dock).toEqual({ visible: true, width: 220, view: "activity" });
    expect(result.doc.expanded).toEqual(["/a"]);
    expect(result.doc.explorerSessions).toBe(true);
  });
  it.each([
    ["plugin:my.plugin/view_1", "plugin:my.plugin/view_1"],
    ["plugin:bad id/view", "explorer"],
    ["scm", "scm"],
    ["nonsense", "explorer"],
  ])("side view %s → %s", (view, expected) => {
    const result = checkSessionDoc(JSON.stringify({ v: 2, layout: null, rail: { view } }));
    expect(result.kind === "ok" && result.doc.rail.view).toBe(expected);
  });
});

describe("panelFirstHeight", () => {
  it.each([
    [280, 900, 280],
    [280, 600, 200],
    [280, 300, 160],
    [280, 0, 280],
    [350, 600, 350],
    [120, 900, 120],
  ])("remembered %i on a %i px canvas → %i", (remembered, canvas, expected) => {
    expect(panelFirstHeight(remembered, canvas)).toBe(expected);
  });
});

describe("evenRows", () => {
  it.each([
    [[3, 3, 3, 3], true],
    [[3, 2], true],
    [[4, 4, 4, 4, 4], true],
    [[2, 3], false],
    [[6, 6, 0], false],
    [[5, 1], false],
    [[], false],
  ])("%j is a tidy's rows: %s", (rows, expected) => {
    expect(evenRows(rows)).toBe(expected);
  });
});

describe("screenPlan", () => {
  const cell = { width: 8, height: 15 };
  const chrome = { width: 20, height: 57 };
  it.each([
    // The canvas of 1920x1080 with both side bars, and with the trust banner too: three columns of
    // four (51 columns x 12 rows each), not four of three (37 columns).
    [12, 1290, 1023, [3, 3, 3, 3]],
    [12, 1290, 990, [3, 3, 3, 3]],
    // Twenty agents there: four columns of five (37 x 9), not five of four (29 columns).
    [20, 1290, 1023, [4, 4, 4, 4, 4]],
    [20, 1290, 990, [4, 4, 4, 4, 4]],
    // As the tidy: five panes on 1600x900 are two rows of three and two.
    [5, 1600, 900, [3, 2]],
    [2, 1600, 900, [2]],
  ])("%i screens on %ix%i", (n, width, height, perRow) => {
    expect(screenPlan(n, width, height, cell, chrome)?.perRow).toEqual(perRow);
  });

  it("falls back to the tidy's plan without a cell", () => {
    expect(screenPlan(5, 1600, 900, { width: 0, height: 0 }, chrome)).toEqual(tidyPlan(5, 1600 / 900));
    expect(screenPlan(1, 1600, 900, cell, chrome)).toBeNull();
  });
});
