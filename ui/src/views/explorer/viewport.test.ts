import { describe, expect, it } from "vitest";
import { rowWindow, scrollToShow } from "./viewport";

describe("the drawn slice of a long list", () => {
  it.each([
    [0, 440, 100_000],
    [22 * 500 + 7, 440, 100_000],
    [22 * 99_980, 440, 100_000],
    [0, 440, 5],
    [3000, 1000, 50],
  ])("covers the rows in view (scrolled %i, %i tall, %i rows) and not many more", (top, height, count) => {
    const { start, end } = rowWindow(top, height, count);
    const firstInView = Math.floor(top / 22);
    const lastInView = Math.min(count, Math.ceil((top + height) / 22));
    expect(start).toBeLessThanOrEqual(Math.min(firstInView, count));
    expect(end).toBeGreaterThanOrEqual(lastInView);
    expect(end).toBeLessThanOrEqual(count);
    expect(end - start).toBeLessThan(height / 22 + 60);
  });

  it("stays the same while scrolling within a margin's step", () => {
    const a = rowWindow(22 * 32, 440, 1000);
    expect(rowWindow(22 * 32 + 100, 440, 1000)).toEqual(a);
    expect(rowWindow(22 * 48, 440, 1000)).not.toEqual(a);
  });

  it.each([
    ["already in view", 10, 0, 0],
    ["below: scrolls just enough", 30, 0, 31 * 22 - 440],
    ["above: puts it at the top", 3, 200, 66],
  ])("brings a row into view: %s", (_, index, top, expected) => {
    expect(scrollToShow(index, top, 440)).toBe(expected);
  });
});
