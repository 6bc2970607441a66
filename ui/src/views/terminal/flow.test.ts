import { describe, expect, it } from "vitest";
import {
  CATCH_UP_BACKLOG,
  FLOOD_HOLD_MS,
  FLOOD_SLICE_GAP_MS,
  FramePacer,
  INITIAL_RATE,
  INPUT_FLOOD_SLICE_GAP_MS,
  INPUT_FRAME_BUDGET_MS,
  MAX_FEED,
  MAX_SLICE,
  MIN_FEED,
  MIN_SLICE,
  OutputPump,
} from "./flow";

// Emulators whose parsing finishes when the test says so, frames the test runs by hand and a clock
// the test moves.
function harness(budgetMs = 6) {
  let clock = 0;
  const frames: (() => void)[] = [];
  // Whether the user is typing, and into which pane (none: elsewhere on the page).
  const input = { active: false, pane: null as string | null };
  const pacer = new FramePacer((step) => frames.push(step), budgetMs, () => clock, () => input.active);
  // Every write in order (the empty ones mark where parsing starts), and those carrying output.
  const all: { pane: string; data: string; written: (() => void) | null }[] = [];
  const writes: { pane: string; data: string; written: (() => void) | null }[] = [];
  const pump = (pane = "a") =>
    new OutputPump(
      {
        write: (data, written) => {
          const entry = { pane, data, written };
          all.push(entry);
          if (data) writes.push(entry);
        },
      },
      pacer,
      () => input.active && input.pane === pane,
    );
  const frame = () => frames.splice(0).forEach((step) => step());
  // Parses everything handed out so far, in order, each piece taking `ms` (or what `ms` makes of its
  // length); pieces handed out meanwhile (the rest of a turn) are parsed too.
  const parsed = (ms: number | ((length: number) => number) = 0) => {
    for (const w of all) {
      const done = w.written;
      if (!done) continue;
      w.written = null;
      if (w.data) clock += typeof ms === "number" ? ms : ms(w.data.length);
      done();
    }
  };
  // What each turn handed over, pieces joined: a turn starts with the empty write that marks where
  // parsing starts.
  const slices = () => {
    const out: { pane: string; data: string }[] = [];
    const open = new Map<string, { pane: string; data: string }>();
    for (const w of all) {
      if (!w.data) {
        const turn = { pane: w.pane, data: "" };
        out.push(turn);
        open.set(w.pane, turn);
      } else open.get(w.pane)!.data += w.data;
    }
    return out;
  };
  const drain = (p: OutputPump) => {
    for (let round = 0; round < 10_000 && (p.backlog > 0 || all.some((w) => w.written)); round++) {
      frame();
      parsed(1);
    }
  };
  return { pacer, pump, writes, slices, frames, frame, parsed, drain, input, tick: (ms: number) => (clock += ms) };
}

const ALPHABET = "abcdefghijklmnopqrstuvwxyz";
const text = (n: number, from = 0) => ALPHABET.repeat(Math.ceil((n + from) / 26) + 1).slice(from, from + n);

describe("terminal output pump", () => {
  it("writes nothing before a frame, then one slice per frame, the next only once parsed", () => {
    const h = harness();
    const p = h.pump();
    p.push(text(100_000));
    expect(h.writes).toHaveLength(0);
    h.frame();
    // The first piece of the turn goes out; no new frame is even asked for while the emulator parses.
    expect(h.writes).toHaveLength(1);
    expect(h.frames).toHaveLength(0);
    h.parsed(0);
    expect(h.slices().map((t) => t.data.length)).toEqual([INITIAL_RATE * 6]);
    expect(h.writes.length).toBeGreaterThan(1);
    h.frame();
    expect(h.slices()).toHaveLength(2);
  });

  it("hands a turn over in pieces and stops once its time is used, leaving the rest queued", () => {
    const h = harness(6);
    const p = h.pump();
    p.push(text(100_000));
    h.frame();
    // Each piece takes 2.5 ms: the third ends past the budget and the turn stops there.
    h.parsed(2.5);
    const [turn] = h.slices();
    expect(h.writes).toHaveLength(3);
    expect(turn.data).toBe(text(turn.data.length));
    expect(p.backlog).toBe(100_000 - turn.data.length);
    h.frame();
    expect(h.slices()).toHaveLength(2);
    expect(h.slices()[1].data).toBe(text(h.slices()[1].data.length, turn.data.length % 26));
  });

  it("a rate measured far too high (a coarse clock) still never holds the page long in one turn", () => {
    const h = harness(6);
    const p = h.pump();
    p.push(text(40 * MAX_SLICE));
    // Parsing that the clock does not see: the measured rate climbs to the top.
    for (let i = 0; i < 120; i++) {
      h.frame();
      h.parsed(0);
    }
    expect(p.rate).toBeGreaterThan(50 * INITIAL_RATE);
    p.push(text(4 * MAX_SLICE));
    // Now the emulator really parses 5,000 characters a millisecond while the user types elsewhere.
    h.input.active = true;
    const before = h.writes.length;
    h.tick(1000);
    h.frame();
    let turnMs = 0;
    h.parsed((length) => {
      turnMs += length / 5000;
      return length / 5000;
    });
    expect(h.writes.length).toBeGreaterThan(before);
    expect(turnMs).toBeLessThanOrEqual(INPUT_FRAME_BUDGET_MS + MAX_FEED / 5000);
    // ...and what was measured brings the rate down for the next turns.
    for (let i = 0; i < 20; i++) {
      h.tick(1000);
      h.frame();
      h.parsed((length) => length / 5000);
    }
    expect(p.rate).toBeLessThan(10_000);
  });

  it("sizes slices by the time the emulator took for the last ones, within bounds", () => {
    const h = harness();
    const p = h.pump();
    p.push(text(40 * MAX_SLICE));
    const sizes = () => h.slices().map((t) => t.data.length);
    // Slow parsing: 200 characters a millisecond, so the turns shrink.
    for (let i = 0; i < 6; i++) {
      h.frame();
      h.parsed((length) => length / 200);
    }
    const slow = sizes();
    expect(slow[slow.length - 1]).toBeLessThan(slow[0]);
    // Even a slow pane moves on by one piece each turn.
    expect(Math.min(...slow)).toBeGreaterThanOrEqual(MIN_FEED);
    // Fast parsing: the turns grow back, never beyond the largest slice.
    for (let i = 0; i < 60; i++) {
      h.frame();
      h.parsed(0.1);
    }
    const fast = sizes();
    expect(fast[fast.length - 1]).toBe(MAX_SLICE);
    expect(Math.max(...fast)).toBe(MAX_SLICE);
    expect(p.rate).toBeGreaterThan(INITIAL_RATE);
  });

  it("counts only the parsing, not the wait before the emulator gets to the slice", () => {
    const h = harness();
    const p = h.pump();
    p.push(text(100_000));
    h.frame();
    // Other work keeps the page busy for 50 ms; then 12,000 characters parse in 4 ms (1 ms a piece).
    h.tick(50);
    h.parsed(1);
    expect(p.rate).toBeGreaterThan(INITIAL_RATE);
  });

  it("shares each frame's budget between panes in turns", () => {
    const h = harness(6);
    const a = h.pump("a");
    const b = h.pump("b");
    a.push(text(200_000));
    b.push(text(200_000));
    // A's slice is expected to take the whole budget, so B waits for the next frame...
    h.frame();
    expect(h.writes.map((w) => w.pane)).toEqual(["a"]);
    // ...where it goes first, ahead of A.
    h.parsed(6);
    h.frame();
    expect(h.writes.map((w) => w.pane)).toEqual(["a", "b"]);
    h.parsed(6);
    h.frame();
    expect(h.writes.map((w) => w.pane)).toEqual(["a", "b", "a"]);
  });

  it("small outputs of several panes all go out in the same frame", () => {
    const h = harness(6);
    const pumps = ["a", "b", "c"].map((name) => h.pump(name));
    pumps.forEach((p, i) => p.push(`prompt ${i}$ `));
    h.frame();
    expect(h.writes.map((w) => w.data)).toEqual(["prompt 0$ ", "prompt 1$ ", "prompt 2$ "]);
  });

  it("keeps every character in order and never parts a surrogate pair", () => {
    const h = harness(0.5);
    const p = h.pump();
    // The smallest piece would end between the two halves of the emoji.
    const sent = [text(MIN_FEED - 1), "😀", text(5000, 3)];
    for (let i = 0; i < 200; i++) sent.push(`line ${i}\r\n`);
    for (const piece of sent) p.push(piece);
    h.drain(p);
    expect(h.writes[0].data).toBe(sent[0]);
    expect(h.writes.map((w) => w.data).join("")).toBe(sent.join(""));
  });

  it("runs a piece's callback only once all of it has been parsed", () => {
    const h = harness(0.5);
    const p = h.pump();
    const calls: string[] = [];
    p.push(text(MIN_SLICE + 10), () => calls.push("replay"));
    p.push("gh", () => calls.push("next"));
    h.frame();
    h.parsed();
    expect(calls).toEqual([]);
    h.frame();
    expect(calls).toEqual([]);
    h.parsed();
    expect(calls).toEqual(["replay", "next"]);
  });

  it("clearing drops what waits but still runs its callbacks; a stopped pump writes nothing", () => {
    const h = harness(0.5);
    const p = h.pump();
    const calls: string[] = [];
    p.push(text(MIN_SLICE * 2), () => calls.push("old"));
    h.frame();
    p.clear();
    expect(calls).toEqual(["old"]);
    expect(p.backlog).toBe(0);
    h.parsed();
    p.push("new");
    h.frame();
    expect(h.writes.map((w) => w.data.length)).toEqual([MIN_FEED, 3]);
    p.stop();
    h.parsed();
    h.frame();
    p.push("late", () => calls.push("late"));
    expect(calls).toEqual(["old", "late"]);
    expect(h.writes).toHaveLength(2);
  });

  it("after a reset the old emulator's late answer is ignored and the callbacks of its slice still run", () => {
    const h = harness();
    const p = h.pump();
    const calls: string[] = [];
    p.push("replayed screen", () => calls.push("replay"));
    h.frame();
    const stale = h.writes[0].written!;
    p.reset();
    expect(calls).toEqual(["replay"]);
    p.push("fresh");
    h.frame();
    expect(h.writes.map((w) => w.data)).toEqual(["replayed screen", "fresh"]);
    stale();
    expect(calls).toEqual(["replay"]);
    // Still one slice in flight (the fresh one): no new frame was asked for by the stale answer.
    p.push("more");
    expect(h.frames).toHaveLength(0);
  });

  it("idle waits for the slice being parsed, not for what still waits", async () => {
    const h = harness(0.5);
    const p = h.pump();
    await p.idle();
    p.push(text(MIN_SLICE + 4));
    h.frame();
    let idle = false;
    const waiting = p.idle().then(() => (idle = true));
    await Promise.resolve();
    expect(idle).toBe(false);
    h.parsed();
    await waiting;
    expect(idle).toBe(true);
    expect(p.backlog).toBe(4);
  });

  it("counts as far behind by size, or by the time the backlog takes at the pane's measured speed", () => {
    const h = harness();
    const fast = h.pump();
    fast.push(text(200_000));
    expect(fast.farBehind).toBe(false);
    fast.push(text(CATCH_UP_BACKLOG));
    expect(fast.farBehind).toBe(true);

    const s = harness();
    const slow = s.pump("slow");
    slow.push(text(200_000));
    expect(slow.farBehind).toBe(false);
    // Its emulator turns out slow: what waits would take seconds to show.
    for (let i = 0; i < 5; i++) {
      s.frame();
      s.parsed(200);
    }
    expect(slow.backlog).toBeGreaterThan(100_000);
    expect(slow.farBehind).toBe(true);
  });
  it("a flooding pane takes streamed slices only every so often, replays at once, and others meanwhile", () => {
    const h = harness();
    const a = h.pump("a");
    const b = h.pump("b");
    a.push(text(200_000));
    a.flooding();
    h.frame();
    h.parsed(1);
    expect(h.slices().map((w) => w.pane)).toEqual(["a"]);
    // Too soon for the flooding pane: it is passed over, the other pane takes the frame, and the
    // flooding one is asked again on the next frame.
    b.push("prompt$ ");
    h.tick(10);
    h.frame();
    expect(h.slices().map((w) => w.pane)).toEqual(["a", "b"]);
    expect(h.frames).toHaveLength(1);
    h.tick(FLOOD_SLICE_GAP_MS);
    h.frame();
    expect(h.slices().map((w) => w.pane)).toEqual(["a", "b", "a"]);
    h.parsed(1);
    // A replay is not held back.
    a.clear();
    a.push("replayed screen", undefined, true);
    h.frame();
    expect(h.slices()[h.slices().length - 1].data).toBe("replayed screen");
    h.parsed(1);
    // Once the flood is long over, every frame serves the pane again.
    h.tick(FLOOD_HOLD_MS);
    const before = h.slices().length;
    a.push(text(50_000));
    h.frame();
    h.parsed(1);
    a.push(text(50_000));
    h.frame();
    expect(h.slices().length).toBe(before + 2);
    expect(a.isFlooding).toBe(false);
  });

  it("a flooding pane counts as further behind, since it takes fewer frames", () => {
    const h = harness();
    const calm = h.pump("calm");
    const flooded = h.pump("flooded");
    calm.push(text(100_000));
    flooded.push(text(100_000));
    flooded.flooding();
    expect(flooded.behindMs).toBeGreaterThanOrEqual(calm.behindMs * 2.9);
  });

  it("while the user types elsewhere, panes share a small budget and take all their output in the end", () => {
    const h = harness();
    const a = h.pump("a");
    const b = h.pump("b");
    const all = text(60_000);
    a.push(all);
    b.push(text(60_000));
    h.input.active = true;
    h.frame();
    h.parsed(1);
    // Both panes together get what one frame leaves beside the keystroke, not the whole budget.
    const typingSizes = h.slices().map((w) => w.data.length);
    expect(typingSizes.reduce((x, y) => x + y, 0)).toBeLessThanOrEqual(INITIAL_RATE * INPUT_FRAME_BUDGET_MS);
    h.input.active = false;
    h.drain(a);
    h.drain(b);
    expect(h.writes.filter((w) => w.pane === "a").map((w) => w.data).join("")).toBe(all);
    expect(b.backlog).toBe(0);
  });

  it("the pane the user types into keeps its whole budget", () => {
    const h = harness();
    const a = h.pump("a");
    a.push(text(60_000));
    h.input.active = true;
    h.input.pane = "a";
    h.frame();
    h.parsed(0);
    expect(h.slices().map((w) => w.data.length)).toEqual([INITIAL_RATE * 6]);
  });

  it("a flooding pane waits longer between slices while the user types elsewhere, replays still go", () => {
    const h = harness();
    const a = h.pump("a");
    a.push(text(200_000));
    a.flooding();
    h.input.active = true;
    h.frame();
    h.parsed(1);
    expect(h.slices()).toHaveLength(1);
    // The gap that would do without typing is not enough now.
    h.tick(FLOOD_SLICE_GAP_MS);
    h.frame();
    expect(h.slices()).toHaveLength(1);
    h.tick(INPUT_FLOOD_SLICE_GAP_MS - FLOOD_SLICE_GAP_MS);
    h.frame();
    expect(h.slices()).toHaveLength(2);
    h.parsed(1);
    a.clear();
    a.push("replayed screen", undefined, true);
    h.frame();
    expect(h.slices()[h.slices().length - 1].data).toBe("replayed screen");
  });
});
