import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Placement } from "../../api/browser_types";
import {
  FIRST_STILL_MS,
  PanePlacer,
  PLACE_EVERY_MS,
  STILL_EVERY_MS,
  Throttle,
  holesFor,
  modeFor,
  placementFor,
  probePoints,
  samePlacement,
  toDevice,
  type Box,
  type Seen,
} from "./placement";

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });

describe("device rectangle", () => {
  it.each([
    // box, ratio, expected
    [box(10, 20, 310, 220), 1, { x: 10, y: 20, width: 300, height: 200 }],
    [box(10, 20, 310, 220), 2, { x: 20, y: 40, width: 600, height: 400 }],
    // Halves go upwards, and the size comes from the rounded edges, not the rounded width.
    [box(10.5, 0.5, 20.4, 10.5), 1, { x: 11, y: 1, width: 9, height: 10 }],
    [box(0.3, 0.3, 100.3, 50.3), 1.25, { x: 0, y: 0, width: 125, height: 63 }],
    // -2.5 rounds to -2, the same direction as 2.5 to 3.
    [box(-2.5, -0.5, 7.5, 9.5), 1, { x: -2, y: 0, width: 10, height: 10 }],
    // A box turned inside out gives no size rather than a negative one.
    [box(50, 50, 40, 40), 1, { x: 50, y: 50, width: 0, height: 0 }],
  ])("%o at ratio %d", (b, ratio, expected) => {
    expect(toDevice(b, ratio)).toEqual(expected);
  });
});

describe("holes for over-page overlays", () => {
  const pane = box(100, 50, 500, 350);
  it.each([
    ["inside the pane, relative to it", [box(150, 100, 250, 150)], 1, [{ x: 50, y: 50, width: 100, height: 50 }]],
    ["clipped to the pane's edges", [box(0, 0, 150, 80)], 1, [{ x: 0, y: 0, width: 50, height: 30 }]],
    ["clipped at the right and bottom", [box(450, 300, 900, 900)], 1, [{ x: 350, y: 250, width: 50, height: 50 }]],
    ["widened outwards to whole pixels", [box(150.4, 100.6, 250.2, 150.1)], 1, [{ x: 50, y: 50, width: 101, height: 51 }]],
    ["in device pixels at ratio 2", [box(150, 100, 250, 150)], 2, [{ x: 100, y: 100, width: 200, height: 100 }]],
    ["left out when outside the pane", [box(600, 0, 700, 100), box(0, 400, 100, 500)], 1, []],
    ["left out when empty after clipping", [box(500, 100, 600, 200)], 1, []],
    ["several, in their order", [box(110, 60, 120, 70), box(480, 330, 490, 340)], 1, [
      { x: 10, y: 10, width: 10, height: 10 },
      { x: 380, y: 280, width: 10, height: 10 },
    ]],
  ])("%s", (_what, overlays, ratio, expected) => {
    expect(holesFor(pane, overlays, ratio)).toEqual(expected);
  });
});

describe("probe points", () => {
  it("cover the pane 6 px inside, every 48 px, plus the right and bottom inner edges", () => {
    const points = probePoints(box(0, 0, 100, 60));
    const xs = [...new Set(points.map((p) => p.x))];
    const ys = [...new Set(points.map((p) => p.y))];
    expect(xs).toEqual([6, 54, 94]);
    expect(ys).toEqual([6, 54]);
    expect(points).toHaveLength(6);
  });

  it("take the middle of a pane too narrow for the inset", () => {
    expect(probePoints(box(10, 10, 18, 100)).every((p) => p.x === 14)).toBe(true);
  });
});

describe("mode", () => {
  const seen = (change: Partial<Seen>): Seen => ({
    attached: true,
    visible: true,
    box: box(0, 0, 200, 100),
    dragging: false,
    covered: false,
    ...change,
  });
  it.each([
    ["shown and uncovered", {}, "live"],
    ["detached", { attached: false }, "hidden"],
    ["not visible", { visible: false }, "hidden"],
    ["less than a pixel wide", { box: box(0, 0, 0.5, 100) }, "hidden"],
    ["less than a pixel high", { box: box(0, 0, 200, 0) }, "hidden"],
    ["something dragged", { dragging: true }, "covered"],
    ["an element over a probe point", { covered: true }, "covered"],
    ["hidden wins over covered", { visible: false, covered: true, dragging: true }, "hidden"],
  ])("%s is %s", (_what, change, expected) => {
    expect(modeFor(seen(change as Partial<Seen>))).toBe(expected);
  });

  it("sends holes only with a live placement", () => {
    const overlays = [box(10, 10, 20, 20)];
    expect(placementFor(seen({}), overlays, 1).holes).toHaveLength(1);
    expect(placementFor(seen({ covered: true }), overlays, 1).holes).toEqual([]);
  });
});

describe("samePlacement", () => {
  const base: Placement = { x: 1, y: 2, width: 3, height: 4, mode: "live", holes: [{ x: 0, y: 0, width: 1, height: 1 }] };
  it.each([
    ["equal", base, true],
    ["another x", { ...base, x: 9 }, false],
    ["another mode", { ...base, mode: "covered" as const }, false],
    ["another hole", { ...base, holes: [{ x: 0, y: 0, width: 2, height: 1 }] }, false],
    ["one hole fewer", { ...base, holes: [] }, false],
  ])("%s", (_what, other, expected) => {
    expect(samePlacement(base, other)).toBe(expected);
  });
  it("never matches nothing sent yet", () => expect(samePlacement(null, base)).toBe(false));
});

describe("Throttle", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs at once, then at most once per quiet time however many requests came", () => {
    const run = vi.fn();
    const throttle = new Throttle(run);
    throttle.request();
    expect(run).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 10; i++) {
      vi.advanceTimersByTime(5);
      throttle.request();
    }
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(PLACE_EVERY_MS);
    expect(run).toHaveBeenCalledTimes(2);
    // Nothing asked since: nothing runs.
    vi.advanceTimersByTime(PLACE_EVERY_MS * 5);
    expect(run).toHaveBeenCalledTimes(2);
  });

  it("keeps runs at least the quiet time apart", () => {
    const times: number[] = [];
    const throttle = new Throttle(() => times.push(Date.now()));
    for (let i = 0; i < 50; i++) {
      throttle.request();
      vi.advanceTimersByTime(7);
    }
    vi.advanceTimersByTime(PLACE_EVERY_MS);
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBeGreaterThanOrEqual(PLACE_EVERY_MS);
    expect(times.length).toBeGreaterThan(3);
  });

  it("runs nothing after it was cancelled", () => {
    const run = vi.fn();
    const throttle = new Throttle(run);
    throttle.request();
    throttle.request();
    throttle.cancel();
    vi.advanceTimersByTime(PLACE_EVERY_MS * 2);
    expect(run).toHaveBeenCalledTimes(1);
  });
});

// A placer with recording stand-ins for the back end and the page.
function harness(options: { hadKeyboard?: boolean } = {}) {
  const log: string[] = [];
  const placed: Placement[] = [];
  let resolvePlace: (() => void) | null = null;
  let holdPlace = false;
  let stillCount = 0;
  const placer = new PanePlacer({
    place: (at) => {
      log.push(`place ${at.mode}`);
      placed.push(at);
      const answer = at.mode !== "live" && !!options.hadKeyboard;
      if (!holdPlace) return Promise.resolve(answer);
      return new Promise<boolean>((resolve) => {
        resolvePlace = () => resolve(answer);
      });
    },
    still: () => {
      stillCount++;
      log.push("still");
      return Promise.resolve(`jpeg${stillCount}`);
    },
    focus: () => {
      log.push("focus");
      return Promise.resolve(null);
    },
    showStill: (picture) => log.push(picture === null ? "remove still" : `show ${picture}`),
    frame: () => {
      log.push("frame");
      return Promise.resolve();
    },
  });
  return {
    placer,
    log,
    placed,
    hold: () => (holdPlace = true),
    release: () => {
      holdPlace = false;
      resolvePlace?.();
    },
  };
}

const at = (mode: Placement["mode"], x = 0): Placement => ({ x, y: 0, width: 400, height: 300, mode, holes: [] });

describe("PanePlacer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("goes live: places, waits two frames, then removes the still picture", async () => {
    const h = harness();
    await h.placer.update(at("live"));
    expect(h.log).toEqual(["place live", "frame", "frame", "remove still"]);
    expect(h.placer.currentMode).toBe("live");
  });

  it("does not send a placement equal to the last one", async () => {
    const h = harness();
    await h.placer.update(at("live"));
    await h.placer.update(at("live"));
    expect(h.placed).toHaveLength(1);
    await h.placer.update(at("live", 5));
    expect(h.placed).toHaveLength(2);
  });

  it("live to covered: shows a still picture and waits a frame before the page moves away", async () => {
    const h = harness();
    await h.placer.update(at("live"));
    h.log.length = 0;
    await h.placer.update(at("covered"));
    expect(h.log).toEqual(["still", "show jpeg1", "frame", "place covered"]);
  });

  it("renews the still picture every second while covered, and stops when live again", async () => {
    const h = harness();
    await h.placer.update(at("live"));
    await h.placer.update(at("covered"));
    h.log.length = 0;
    await vi.advanceTimersByTimeAsync(STILL_EVERY_MS);
    expect(h.log).toEqual(["still", "show jpeg2"]);
    await vi.advanceTimersByTimeAsync(STILL_EVERY_MS);
    expect(h.log.filter((l) => l === "still")).toHaveLength(2);
    await h.placer.update(at("live"));
    h.log.length = 0;
    await vi.advanceTimersByTimeAsync(STILL_EVERY_MS * 3);
    expect(h.log).toEqual([]);
  });

  it("hidden to covered: the first still picture comes 150 ms later", async () => {
    const h = harness();
    await h.placer.update(at("hidden"));
    await h.placer.update(at("covered"));
    expect(h.log).not.toContain("still");
    await vi.advanceTimersByTimeAsync(FIRST_STILL_MS - 1);
    expect(h.log).not.toContain("still");
    await vi.advanceTimersByTimeAsync(1);
    expect(h.log).toContain("still");
  });

  it("a covered pane that moves keeps its one-second rhythm", async () => {
    const h = harness();
    await h.placer.update(at("live"));
    await h.placer.update(at("covered"));
    await vi.advanceTimersByTimeAsync(STILL_EVERY_MS / 2);
    await h.placer.update(at("covered", 30));
    h.log.length = 0;
    await vi.advanceTimersByTimeAsync(STILL_EVERY_MS / 2);
    expect(h.log).toEqual(["still", "show jpeg2"]);
  });

  it("hands the keyboard back when the page had it before it was covered", async () => {
    const h = harness({ hadKeyboard: true });
    await h.placer.update(at("live"));
    await h.placer.update(at("hidden"));
    h.log.length = 0;
    await h.placer.update(at("live"));
    expect(h.log).toEqual(["place live", "frame", "frame", "remove still", "focus"]);
    // Only once: the next trip to live without the keyboard does not focus.
    const again = harness();
    await again.placer.update(at("live"));
    await again.placer.update(at("hidden"));
    await again.placer.update(at("live"));
    expect(again.log).not.toContain("focus");
  });

  it("serialises: a placement asked for while one is on its way goes after it, only the newest", async () => {
    const h = harness();
    h.hold();
    const first = h.placer.update(at("live", 1));
    await Promise.resolve();
    void h.placer.update(at("live", 2));
    void h.placer.update(at("live", 3));
    expect(h.placed.map((p) => p.x)).toEqual([1]);
    h.release();
    await first;
    expect(h.placed.map((p) => p.x)).toEqual([1, 3]);
  });

  it("a failed placement is tried again with the next change, even if it is the same", async () => {
    let fail = true;
    const placed: Placement[] = [];
    const placer = new PanePlacer({
      place: (p) => {
        placed.push(p);
        return fail ? Promise.reject(new Error("no page")) : Promise.resolve(false);
      },
      still: () => Promise.resolve(""),
      focus: () => Promise.resolve(),
      showStill: () => {},
      frame: () => Promise.resolve(),
    });
    await placer.update(at("live"));
    expect(placer.lastSent).toBeNull();
    fail = false;
    await placer.update(at("live"));
    expect(placed).toHaveLength(2);
    expect(placer.lastSent).toEqual(at("live"));
  });

  it("forget: a remade view is placed again although nothing moved", async () => {
    const h = harness();
    await h.placer.update(at("live"));
    h.placer.forget();
    await h.placer.update(at("live"));
    expect(h.placed).toHaveLength(2);
  });

  it("sends nothing and fetches no picture once disposed", async () => {
    const h = harness();
    await h.placer.update(at("live"));
    await h.placer.update(at("covered"));
    h.placer.dispose();
    h.log.length = 0;
    await h.placer.update(at("live"));
    await vi.advanceTimersByTimeAsync(STILL_EVERY_MS * 3);
    expect(h.log).toEqual([]);
  });
});
