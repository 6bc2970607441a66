import { describe, expect, it } from "vitest";
import { OutputPump } from "./flow";

// An emulator whose parsing finishes when the test says so, and frames the test runs by hand.
function harness(budget: number) {
  const writes: { data: string; written: () => void }[] = [];
  const frames: (() => void)[] = [];
  const pump = new OutputPump({ write: (data, written) => writes.push({ data, written }) }, (step) => frames.push(step), budget);
  const frame = () => frames.splice(0).forEach((step) => step());
  const parsed = () => writes.filter((w) => w.written).forEach((w) => {
    const done = w.written;
    w.written = () => {};
    done();
  });
  return { pump, writes, frames, frame, parsed, text: () => writes.map((w) => w.data).join("") };
}

describe("terminal output pump", () => {
  it("writes nothing before a frame, then at most the budget per frame, the next only once parsed", () => {
    const h = harness(10);
    h.pump.push("0123456789abcdefghij");
    h.pump.push("KLMNO");
    expect(h.writes).toHaveLength(0);
    h.frame();
    expect(h.writes.map((w) => w.data)).toEqual(["0123456789"]);
    expect(h.pump.backlog).toBe(15);
    // No new frame is even asked for while the emulator is still parsing.
    expect(h.frames).toHaveLength(0);
    h.parsed();
    h.frame();
    expect(h.writes.map((w) => w.data)).toEqual(["0123456789", "abcdefghij"]);
    h.parsed();
    h.frame();
    expect(h.text()).toBe("0123456789abcdefghijKLMNO");
    expect(h.pump.backlog).toBe(0);
    h.parsed();
    expect(h.frames).toHaveLength(0);
  });

  it("joins small batches into one write and keeps every character in order", () => {
    const h = harness(64);
    const sent: string[] = [];
    for (let i = 0; i < 100; i++) {
      const line = `line ${i}\r\n`;
      sent.push(line);
      h.pump.push(line);
    }
    for (let round = 0; round < 100 && h.pump.backlog > 0; round++) {
      h.frame();
      h.parsed();
    }
    h.frame();
    expect(h.text()).toBe(sent.join(""));
    expect(Math.max(...h.writes.map((w) => w.data.length))).toBeLessThanOrEqual(64);
  });

  it("runs a piece's callback only once all of it has been parsed", () => {
    const h = harness(4);
    const calls: string[] = [];
    h.pump.push("abcdef", () => calls.push("replay"));
    h.pump.push("gh", () => calls.push("next"));
    h.frame();
    h.parsed();
    expect(calls).toEqual([]);
    h.frame();
    expect(calls).toEqual([]);
    h.parsed();
    expect(calls).toEqual(["replay", "next"]);
  });

  it("never parts a surrogate pair", () => {
    const h = harness(3);
    h.pump.push("ab😀cd");
    while (h.pump.backlog > 0) {
      h.frame();
      h.parsed();
    }
    expect(h.writes.map((w) => w.data)).toEqual(["ab", "😀c", "d"]);
  });

  it("clearing drops what waits but still runs its callbacks; a stopped pump writes nothing", () => {
    const h = harness(2);
    const calls: string[] = [];
    h.pump.push("abcd", () => calls.push("old"));
    h.frame();
    h.pump.clear();
    expect(calls).toEqual(["old"]);
    expect(h.pump.backlog).toBe(0);
    h.parsed();
    h.pump.push("new");
    h.frame();
    expect(h.writes.map((w) => w.data)).toEqual(["ab", "ne"]);
    h.pump.stop();
    h.parsed();
    h.frame();
    h.pump.push("late", () => calls.push("late"));
    expect(calls).toEqual(["old", "late"]);
    expect(h.writes).toHaveLength(2);
  });

  it("idle waits for the slice being parsed, not for what still waits", async () => {
    const h = harness(2);
    await h.pump.idle();
    h.pump.push("abcdef");
    h.frame();
    let idle = false;
    const waiting = h.pump.idle().then(() => (idle = true));
    await Promise.resolve();
    expect(idle).toBe(false);
    h.parsed();
    await waiting;
    expect(idle).toBe(true);
    expect(h.pump.backlog).toBe(4);
  });
});
