import { describe, expect, it } from "vitest";
import { GpuSlots, type SlotHolder } from "./gpu_slots";

function holders(names: string[], log: string[]): Record<string, SlotHolder> {
  return Object.fromEntries(
    names.map((name) => [name, { granted: () => log.push(`${name}+`), revoked: () => log.push(`${name}-`) }]),
  );
}

describe("WebGL slots", () => {
  it("hands out at most the limit; the others wait and get freed slots, most recent waiter first", () => {
    const log: string[] = [];
    const h = holders(["a", "b", "c", "d"], log);
    const slots = new GpuSlots(2);
    expect([slots.take(h.a, false), slots.take(h.b, false), slots.take(h.c, false), slots.take(h.d, false)]).toEqual([
      true,
      true,
      false,
      false,
    ]);
    expect(slots.used).toBe(2);
    slots.give(h.a);
    expect(log).toEqual(["d+"]);
    expect(slots.has(h.d)).toBe(true);
    // A waiter that goes away is not granted anything later.
    slots.give(h.c);
    slots.give(h.b);
    expect(log).toEqual(["d+"]);
    expect(slots.used).toBe(1);
  });

  it("an urgent request takes the slot of the least recently used holder, which then waits", () => {
    const log: string[] = [];
    const h = holders(["a", "b", "c"], log);
    const slots = new GpuSlots(2);
    slots.take(h.a, false);
    slots.take(h.b, false);
    slots.touch(h.a);
    expect(slots.take(h.c, true)).toBe(true);
    expect(log).toEqual(["b-"]);
    expect([slots.has(h.a), slots.has(h.b), slots.has(h.c)]).toEqual([true, false, true]);
    slots.give(h.c);
    expect(log).toEqual(["b-", "b+"]);
    expect(slots.used).toBe(2);
  });

  it("asking again for a held slot keeps it and counts as use", () => {
    const log: string[] = [];
    const h = holders(["a", "b", "c"], log);
    const slots = new GpuSlots(2);
    slots.take(h.a, false);
    slots.take(h.b, false);
    expect(slots.take(h.a, true)).toBe(true);
    expect(slots.used).toBe(2);
    slots.take(h.c, true);
    expect(log).toEqual(["b-"]);
  });
});
