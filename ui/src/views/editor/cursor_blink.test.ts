// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextBlinkStep, smoothBlinkOpacity, stepSmoothBlink } from "./cursor_blink";

describe("the smooth cursor blinking's curve", () => {
  it.each([
    // [ms after the start, opacity]: full for the first 20 % of a half cycle, fading to none by 60 %,
    // then the same backwards in the next half cycle.
    [0, 1],
    [100, 1],
    [200, 0.5],
    [300, 0],
    [499, 0],
    [500 + 100, 0],
    [500 + 300, 0.5],
    [500 + 400, 1],
    [1000 + 200, 0.5],
    [9999, 1],
    [10000, 1],
    [60000, 1],
  ])("at %i ms stands at %f", (ms, opacity) => {
    expect(smoothBlinkOpacity(ms)).toBeCloseTo(opacity, 2);
  });

  it("eases in and out like the editor's animation", () => {
    // ease-in-out moves slowly near both ends of the fade.
    expect(1 - smoothBlinkOpacity(120)).toBeLessThan(0.05);
    expect(smoothBlinkOpacity(280)).toBeLessThan(0.05);
    expect(smoothBlinkOpacity(150)).toBeGreaterThan(smoothBlinkOpacity(250));
  });

  it("is set a few times a fade and not while it stands still, and ends after 10 s", () => {
    const steps: number[] = [];
    for (let at: number | null = 0; at !== null; at = nextBlinkStep(at)) steps.push(at);
    expect(steps[steps.length - 1]).toBe(10000);
    // Five or six settings a half cycle (a fade of 200 ms in 40 ms steps), against 30 frames.
    expect(steps.length).toBeLessThanOrEqual(20 * 7);
    expect(steps.filter((ms) => ms < 500)).toEqual([0, 100, 140, 180, 220, 260, 300]);
    expect(steps.filter((ms) => ms >= 500 && ms < 1000)).toEqual([700, 740, 780, 820, 860, 900]);
    // No setting falls where the curve stands still (full or none) but its first.
    for (const ms of steps.slice(1, -1)) {
      const before = smoothBlinkOpacity(ms - 1);
      const after = smoothBlinkOpacity(ms + 1);
      expect(before !== after || (before > 0 && before < 1)).toBe(true);
    }
  });
});

describe("stepping a cursor layer", () => {
  let clock = 0;
  beforeEach(() => {
    vi.useFakeTimers();
    clock = 0;
  });
  afterEach(() => vi.useRealTimers());
  const advance = async (ms: number) => {
    for (let i = 0; i < ms; i++) {
      clock += 1;
      await vi.advanceTimersByTimeAsync(1);
    }
  };

  it("follows the editor's marks: fades while blinking, stands solid while typing, stops with the stop", async () => {
    const layer = document.createElement("div");
    layer.className = "cursors-layer cursor-line-style cursor-solid";
    const stop = stepSmoothBlink(layer, () => clock);
    await advance(300);
    expect(layer.style.opacity).toBe("");
    layer.className = "cursors-layer cursor-line-style cursor-smooth";
    // 205 ms on, the step of 180 ms stands (the next comes at 220).
    await advance(205);
    expect(Number(layer.style.opacity)).toBeCloseTo(smoothBlinkOpacity(180), 2);
    await advance(100);
    expect(layer.style.opacity).toBe("0");
    // Another class of the layer changes: the blinking goes on where it was.
    layer.classList.add("has-selection");
    await advance(10);
    expect(layer.style.opacity).toBe("0");
    // A key: the editor marks the cursor solid, and it shows at once.
    layer.className = "cursors-layer cursor-line-style cursor-solid";
    await advance(1);
    expect(layer.style.opacity).toBe("");
    layer.className = "cursors-layer cursor-line-style cursor-smooth";
    await advance(10500);
    expect(layer.style.opacity).toBe("");
    expect(vi.getTimerCount()).toBe(0);
    layer.className = "cursors-layer cursor-line-style cursor-solid";
    layer.className = "cursors-layer cursor-line-style cursor-smooth";
    await advance(250);
    expect(layer.style.opacity).not.toBe("");
    stop();
    expect(layer.style.opacity).toBe("");
    expect(vi.getTimerCount()).toBe(0);
  });
});
