import { describe, expect, it } from "vitest";
import { usableZoom, WheelZoom, zoomedIn, zoomedOut, zoomPercent } from "./zoom";

describe("zoom levels", () => {
  it.each([
    // level, in, out
    [0, 1, -1],
    [0.5, 1, 0],
    [-0.5, 0, -1],
    [6, 6, 5],
    [-3, -2, -3],
    [2.3, 3, 2],
    [5.5, 6, 5],
  ])("from %s: in %s, out %s", (level, up, down) => {
    expect(zoomedIn(level)).toBe(up);
    expect(zoomedOut(level)).toBe(down);
  });

  it.each([
    [2.3, 2.5],
    [2.2, 2],
    [-0.3, -0.5],
    [9, 6],
    [-7, -3],
    [Number.NaN, 0],
    ["2", 0],
  ])("a stored %s is used as %s", (stored, used) => {
    expect(usableZoom(stored)).toBe(used);
  });

  it("shows the factor as a rounded percentage", () => {
    expect(zoomPercent(0)).toBe(100);
    expect(zoomPercent(1)).toBe(120);
    expect(zoomPercent(-1)).toBe(83);
    expect(zoomPercent(2.3)).toBe(158);
  });
});

describe("WheelZoom", () => {
  it("zooms once per 100 pixels and starts again", () => {
    const wheel = new WheelZoom();
    expect(wheel.add(-60, 0, 0)).toBe(0);
    expect(wheel.add(-60, 0, 10)).toBe(1);
    expect(wheel.add(-60, 0, 20)).toBe(0);
    expect(wheel.add(160, 0, 30)).toBe(-1);
  });

  it("counts a line or a page as 100", () => {
    const wheel = new WheelZoom();
    expect(wheel.add(3, 1, 0)).toBe(-1);
    expect(wheel.add(-1, 2, 10)).toBe(1);
  });

  it("forgets movement after a pause", () => {
    const wheel = new WheelZoom(400);
    expect(wheel.add(-60, 0, 0)).toBe(0);
    expect(wheel.add(-60, 0, 500)).toBe(0);
    expect(wheel.add(-60, 0, 600)).toBe(1);
  });
});
