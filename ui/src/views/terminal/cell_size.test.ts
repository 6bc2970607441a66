import { describe, expect, it } from "vitest";
import { terminalCellSize, type TextMeasurer } from "./cell_size";

const fixed = (width: number, ascent: number, descent: number): TextMeasurer => ({ measure: () => ({ width, ascent, descent }) });

describe("terminalCellSize", () => {
  it.each([
    ["DejaVu Sans Mono at 13 px", fixed(7.83, 12.07, 3.07), 1, { width: 7.83, height: 16 }],
    ["whole heights stay", fixed(8, 12, 3), 1, { width: 8, height: 15 }],
    ["125 % rounds in device pixels", fixed(7.83, 12.07, 3.07), 1.25, { width: 7.83, height: 19 / 1.25 }],
    ["200 %", fixed(7.83, 12.07, 3.07), 2, { width: 7.83, height: 31 / 2 }],
  ])("%s", (_what, measurer, dpr, expected) => {
    const size = terminalCellSize("monospace", 13, dpr, measurer)!;
    expect(size.width).toBeCloseTo(expected.width, 6);
    expect(size.height).toBeCloseTo(expected.height, 6);
  });

  it("answers null without a measurer or a measure", () => {
    expect(terminalCellSize("monospace", 13, 1, null)).toBeNull();
    expect(terminalCellSize("monospace", 13, 1, { measure: () => null })).toBeNull();
    expect(terminalCellSize("monospace", 13, 1, fixed(0, 10, 3))).toBeNull();
  });
});
