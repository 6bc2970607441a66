import { describe, expect, it } from "vitest";
import { fakeClock } from "./fake_clock";
import { whenIdle } from "./when_idle";

// A clock the test moves; each timer fires `lateBy(due)` ms after it falls due (a busy page).
function harness(lateBy?: (due: number) => number) {
  const clock = fakeClock(lateBy);
  const { now, lastInput, setTimer, clearTimer } = clock;
  return { ...clock, options: { now, lastInput, setTimer, clearTimer } };
}

describe("work that waits for an idle page", () => {
  it("runs once input has been quiet and a few timers in a row came on time", () => {
    const h = harness();
    let ran = 0;
    whenIdle(() => ran++, h.options);
    h.runTo(149);
    expect(ran).toBe(0);
    h.runTo(150);
    expect(ran).toBe(1);
    h.runTo(10_000);
    expect(ran).toBe(1);
    expect(h.pending()).toBe(0);
  });

  it("waits out a spell of input", () => {
    const h = harness();
    let ranAt = -1;
    whenIdle(() => (ranAt = h.options.now()), h.options);
    h.key(0);
    h.key(300);
    h.runTo(2000);
    // Quiet from 800 on: the ticks at 800, 850 and 900 count.
    expect(ranAt).toBe(900);
  });

  it("starts counting again after a late timer (the page was busy)", () => {
    // Everything due between 100 and 400 fires 200 ms late.
    const h = harness((at) => (at > 100 && at < 400 ? 200 : 0));
    let ranAt = -1;
    whenIdle(() => (ranAt = h.options.now()), h.options);
    h.runTo(5000);
    // Ticks at 50, 100 on time; due 150 fires at 350 (late); then 400, 450, 500 on time.
    expect(ranAt).toBe(500);
  });

  it("does nothing once cancelled", () => {
    const h = harness();
    let ran = 0;
    const cancel = whenIdle(() => ran++, h.options);
    h.runTo(60);
    cancel();
    h.runTo(5000);
    expect(ran).toBe(0);
    expect(h.pending()).toBe(0);
  });
});
