import { describe, expect, it } from "vitest";
import { firstVisible, layoutRows } from "./virtual";

describe("virtual rows", () => {
  const items = [10, 20, 30, 40].map((h, i) => ({ key: `k${i}`, h }));
  const layout = layoutRows(items, (i) => i.h, 5);

  it("stacks the rows after the header", () => {
    expect([...layout.tops]).toEqual([5, 15, 35, 65]);
    expect(layout.total).toBe(105);
    expect(layout.index.get("k2")).toBe(2);
  });

  it.each([
    [0, 0],
    [14, 0],
    [15, 1],
    [64, 2],
    [104, 3],
    [105, 4],
  ])("at %d the first row in view is %d", (y, row) => {
    expect(firstVisible(layout.tops, layout.heights, y)).toBe(row);
  });
});
