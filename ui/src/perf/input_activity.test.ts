import { describe, expect, it } from "vitest";
import { INPUT_SPELL_MS, inputActive, inputWithin, noteInput } from "./input_activity";

// A pane and something inside it, as far as `contains` goes.
const inside = {} as Node;
const pane = { contains: (node: Node | null) => node === inside } as unknown as Node;
const elsewhere = {} as Node;

describe("input activity", () => {
  it.each([
    ["just now", 0, true],
    ["within the spell", INPUT_SPELL_MS - 1, true],
    ["once the spell is over", INPUT_SPELL_MS, false],
  ])("counts input %s as active", (_name, after, active) => {
    noteInput(1000, elsewhere);
    expect(inputActive(1000 + after)).toBe(active);
  });

  it("tells input into a pane from input elsewhere, and forgets both once the spell is over", () => {
    noteInput(1000, inside);
    expect(inputWithin(pane, 1010)).toBe(true);
    expect(inputWithin(pane, 1000 + INPUT_SPELL_MS)).toBe(false);
    noteInput(2000, elsewhere);
    expect(inputActive(2010)).toBe(true);
    expect(inputWithin(pane, 2010)).toBe(false);
    noteInput(3000, null);
    expect(inputWithin(pane, 3010)).toBe(false);
  });
});
