import { describe, expect, it } from "vitest";
import { fakeClock } from "./fake_clock";
import { MAX_WAIT_MS, PAUSE_MS, PauseScheduler } from "./when_typing_pauses";

// The scheduler on a clock the test moves.
function harness() {
  const clock = fakeClock();
  const scheduler = new PauseScheduler(clock.now, clock.lastInput, (step, ms) => void clock.setTimer(step, ms));
  return { ...clock, scheduler };
}

describe("work that waits for a pause in typing", () => {
  it("runs once the keys stop, with the newest request only", () => {
    const h = harness();
    const ran: number[] = [];
    for (let at = 0; at <= 90; at += 30) {
      h.key(at);
      h.scheduler.schedule(() => ran.push(at));
    }
    h.runTo(90 + PAUSE_MS - 1);
    expect(ran).toEqual([]);
    h.runTo(90 + PAUSE_MS);
    expect(ran).toEqual([90]);
    h.runTo(5000);
    expect(ran).toEqual([90]);
    expect(h.pending()).toBe(0);
  });

  it("still runs every so often while typing goes on without a pause", () => {
    const h = harness();
    const ran: number[] = [];
    for (let at = 0; at <= 2010; at += 30) {
      h.key(at);
      h.scheduler.schedule(() => ran.push(at));
    }
    expect(ran.length).toBeGreaterThanOrEqual(Math.floor(2010 / MAX_WAIT_MS) - 1);
    // Never more than the longest wait behind the key that asked.
    h.runTo(2010 + MAX_WAIT_MS);
    expect(ran[ran.length - 1]).toBe(2010);
  });

  it("runs at the first check when nothing was typed lately, and not at all once cancelled", () => {
    const h = harness();
    const ran: string[] = [];
    h.scheduler.schedule(() => ran.push("moved"));
    h.runTo(PAUSE_MS);
    expect(ran).toEqual(["moved"]);
    h.scheduler.schedule(() => ran.push("gone"));
    h.scheduler.cancel();
    h.runTo(10_000);
    expect(ran).toEqual(["moved"]);
  });
});
