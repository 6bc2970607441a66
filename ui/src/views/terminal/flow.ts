// Output on its way into the terminal emulators. A shell that prints as fast as it can (`yes`, `cat` of
// a big file) sends batch after batch; handed to the emulator at once, they kept the page's only
// thread parsing and drawing, and keystrokes in an editor waited hundreds of milliseconds to show.
// Here each pane's output waits in order, and one pacer shared by all panes hands the emulators
// slices each animation frame until a time budget for the frame is used up: a pane gets its next
// slice only after it has parsed the last, and the slice is sized from how fast that pane has been
// parsing lately. Nothing is dropped here; a pane that falls too far behind takes the back end's
// replay instead (see `farBehind`).

import { inputActive } from "../../perf/input_activity";
import { recordTiming, timed } from "../../perf/timings";

export interface WriteTarget {
  // Parses `data`; `written` runs once it has been.
  write(data: string, written: () => void): void;
}

// Runs `step` once, at the next chance to draw.
export type FrameScheduler = (step: () => void) => void;

// Milliseconds of emulator parsing all panes together may take in one frame. A 60 Hz frame lasts
// 16.7 ms; the rest is left to the emulators' drawing, the editor and the page's layout.
export const FRAME_TIME_BUDGET_MS = 6;

// Slice sizes in UTF-16 code units: even a pane measured as slow moves on by the smallest slice per
// frame, and one slice never grows past the largest, whatever the measurements say.
export const MIN_SLICE = 2 * 1024;
export const MAX_SLICE = 256 * 1024;

// Parsing speed in characters per millisecond: the first guess, and the bounds of what is believed.
// The first guess is low on purpose; a pane's real speed shows after a few slices.
export const INITIAL_RATE = 2000;
const MIN_RATE = 200;
const MAX_RATE = 200_000;
// Slices shorter than this say more about the clock's grain than about parsing, so they are not measured.
const MEASURED_SLICE = 1024;
// The rate is updated once this much parsing time has been measured (a few turns on a coarse clock).
export const RATE_SAMPLE_MS = 4;
// A slice goes to the emulator in pieces of about a quarter of the turn's time at the measured rate,
// within these sizes: small enough that the turn ends close to its budget, large enough that the
// callbacks between pieces cost nothing worth counting.
export const FEEDS_PER_TURN = 4;
export const MIN_FEED = 512;
export const MAX_FEED = 16 * 1024;

// A flood outruns any bounded drawing rate, and merely receiving its batches keeps the page busy.
// The back end has no way to send less, but it can stop sending to the page (detach) and later hand
// over its own record of the recent screen with everything after it (attach). Once the output that
// waits would take longer than this to show at the pane's pace, or simply is this large, the view
// lets go for a moment and then takes that replay, as a pane shown again does: the page's work and
// memory stay bounded and the end of the output shows soon after the program printed it.
export const CATCH_UP_AFTER_MS = 400;
export const CATCH_UP_BACKLOG = 1024 * 1024;
// How long the view stays away before it attaches again; batches already on their way drain meanwhile.
export const CATCH_UP_PAUSE_MS = 150;
// How much longer at most it stays away while the user types in another part of the page: the end of
// the output still shows soon after the typing stops, or within this time.
export const CATCH_UP_INPUT_HOLD_MS = 700;
// A pane that had to catch up is flooding: for a while after, its streamed output is handed over at
// most this often (replays still go at once). A flood is a blur at any frame rate, and each slice
// costs a redraw of the whole screen besides its parsing: taking them a third as often leaves the
// page's frames to the editor and the other panes.
export const FLOOD_SLICE_GAP_MS = 50;
export const FLOOD_HOLD_MS = 2000;
// While the user types or clicks elsewhere on the page, the panes that are not receiving that input
// share this much of a frame, and a flooding one takes a slice at most this often: a keystroke is
// then drawn in the next frame or the one after instead of waiting behind a slice's parsing and the
// redraw of a whole screen. The pane the user types into is never held back.
export const INPUT_FRAME_BUDGET_MS = 2;
export const INPUT_FLOOD_SLICE_GAP_MS = 200;
// The length of a frame until the frames have been measured; gaps longer than the largest are pauses.
const FRAME_MS = 1000 / 60;
const MAX_FRAME_GAP_MS = 250;

interface Piece {
  data: string;
  written?: () => void;
  // A replay rebuilds the screen: it is never held back by the flood pacing.
  urgent?: boolean;
}

// What a pane answers when offered a turn: the parsing time it expects to have started, or NOT_YET
// when it has output waiting but may not take it in this frame.
export const NOT_YET = -1;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

// Shares each frame's time budget between the panes that have output waiting, in turns: a pane that
// had a slice goes to the back of the line, one that missed its turn comes first in the next frame.
export class FramePacer {
  private waiting: OutputPump[] = [];
  private scheduled = false;
  // How long frames have lately been apart while output waited (a busy or throttled page draws
  // less often than 60 times a second).
  frameMs = FRAME_MS;
  private lastFrameAt = -Infinity;

  constructor(
    private readonly schedule: FrameScheduler,
    readonly budgetMs = FRAME_TIME_BUDGET_MS,
    readonly now: () => number = () => performance.now(),
    // Whether input is arriving (or just arrived) anywhere on the page.
    private readonly inputActive: () => boolean = () => false,
  ) {}

  want(pump: OutputPump): void {
    if (!this.waiting.includes(pump)) this.waiting.push(pump);
    this.kick();
  }

  forget(pump: OutputPump): void {
    this.waiting = this.waiting.filter((p) => p !== pump);
  }

  private kick(): void {
    if (this.scheduled || this.waiting.length === 0) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.frame();
    });
  }

  private frame(): void {
    timed("terminal.pacer", () => this.serve());
  }

  private serve(): void {
    const now = this.now();
    const gap = now - this.lastFrameAt;
    if (gap > 0 && gap < MAX_FRAME_GAP_MS) this.frameMs = this.frameMs * 0.8 + gap * 0.2;
    this.lastFrameAt = now;
    const turn = this.waiting.splice(0);
    const later: OutputPump[] = [];
    let left = this.budgetMs;
    // What the panes the user is not typing into may spend while input arrives.
    let heldLeft = this.inputActive() ? INPUT_FRAME_BUDGET_MS : Infinity;
    let served = 0;
    while (served < turn.length && left > 0) {
      const pump = turn[served];
      const held = heldLeft !== Infinity && !pump.hasInput();
      if (held && heldLeft <= 0) {
        later.push(pump);
        served += 1;
        continue;
      }
      const spent = pump.step(held ? Math.min(left, heldLeft) : left, held);
      if (spent === NOT_YET) later.push(pump);
      else {
        left -= spent;
        if (held) heldLeft -= spent;
      }
      served += 1;
    }
    this.waiting.unshift(...turn.slice(served));
    this.waiting.push(...later);
    // A gap after an idle spell says nothing about the frame rate.
    if (this.waiting.length === 0) this.lastFrameAt = -Infinity;
    this.kick();
  }
}

export class OutputPump {
  private pieces: Piece[] = [];
  private first = 0;
  // Where the first piece's unwritten text starts.
  private offset = 0;
  private waiting = 0;
  private inFlight = false;
  private stopped = false;
  private idleWaiters: (() => void)[] = [];
  // Counts the emulators written to; a slice's answer from an emulator let go of is ignored.
  private targetEpoch = 0;
  // Callbacks of the pieces that end in the slice being parsed.
  private inFlightDone: (() => void)[] = [];
  // Characters this pane's emulator parses per millisecond, as measured lately.
  private measuredRate = INITIAL_RATE;
  // Until this time the pane counts as flooding, and when its last slice was handed over.
  private floodUntil = -Infinity;
  private lastSliceAt = -Infinity;
  // Parsing measured since the rate was last updated.
  private sampleLength = 0;
  private sampleMs = 0;

  constructor(
    private readonly target: WriteTarget,
    private readonly pacer: FramePacer,
    // Whether the input now arriving goes to this pane (its own typing is never held back).
    readonly hasInput: () => boolean = () => false,
  ) {}

  // Queues output; `written` runs once all of it (and everything queued before) has been parsed.
  // `urgent` output (a replay) is not held back while the pane is flooding.
  push(data: string, written?: () => void, urgent = false): void {
    if (this.stopped) {
      written?.();
      return;
    }
    this.pieces.push({ data, written, urgent });
    this.waiting += data.length;
    this.kick();
  }

  // Characters queued and not yet handed to the emulator.
  get backlog(): number {
    return this.waiting;
  }

  get rate(): number {
    return this.measuredRate;
  }

  // The pane had to catch up with a flood: for a while its streamed output goes at a lower frame rate.
  flooding(): void {
    this.floodUntil = this.pacer.now() + FLOOD_HOLD_MS;
  }

  get isFlooding(): boolean {
    return this.pacer.now() < this.floodUntil;
  }

  // Roughly how long what waits takes to show, were this pane given the whole budget of every frame
  // it may take.
  get behindMs(): number {
    const perFrame = this.measuredRate * this.pacer.budgetMs;
    const frameMs = this.isFlooding ? Math.max(this.pacer.frameMs, FLOOD_SLICE_GAP_MS) : this.pacer.frameMs;
    return (this.waiting / perFrame) * frameMs;
  }

  // True when the waiting output is better replaced by the back end's replay.
  get farBehind(): boolean {
    return this.waiting > CATCH_UP_BACKLOG || this.behindMs > CATCH_UP_AFTER_MS;
  }

  // Forgets what waits (the screen is about to be rebuilt from the back end's replay). The callbacks
  // of the dropped pieces still run, so whoever counts on them is not left waiting.
  clear(): void {
    const dropped = this.pieces.slice(this.first);
    this.pieces = [];
    this.first = 0;
    this.offset = 0;
    this.waiting = 0;
    this.pacer.forget(this);
    for (const piece of dropped) piece.written?.();
  }

  // The emulator is gone (a new one will take its place): forgets what waits and the slice it was
  // parsing, whose answer may never come.
  reset(): void {
    this.clear();
    this.targetEpoch += 1;
    this.inFlight = false;
    for (const written of this.inFlightDone.splice(0)) written();
    this.wakeIdle();
  }

  stop(): void {
    this.clear();
    this.stopped = true;
    this.wakeIdle();
  }

  // Resolves once the emulator has parsed everything handed to it (what waits in the queue aside).
  idle(): Promise<void> {
    if (!this.inFlight || this.stopped) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private wakeIdle(): void {
    for (const wake of this.idleWaiters.splice(0)) wake();
  }

  private kick(): void {
    if (this.inFlight || this.first >= this.pieces.length || this.stopped) return;
    this.pacer.want(this);
  }

  // Hands the emulator one slice sized to take about `budgetMs`; answers the time it is expected to
  // take. `held`: input goes elsewhere on the page, so a flooding pane waits longer between slices.
  // The slice goes over in small pieces, the next only once the emulator has parsed the last and only
  // while the turn's time is not used up: the emulator parses whatever it has been given in one go, and
  // a slice sized from a rate measured too high (or parsed while the page is slow) held the page for
  // tens of milliseconds beside a keystroke. What the turn leaves stays queued for the next.
  step(budgetMs: number, held = false): number {
    if (this.stopped || this.inFlight || this.first >= this.pieces.length) return 0;
    const now = this.pacer.now();
    const gap = held ? INPUT_FLOOD_SLICE_GAP_MS : FLOOD_SLICE_GAP_MS;
    if (now < this.floodUntil && now - this.lastSliceAt < gap && !this.pieces[this.first].urgent) {
      return NOT_YET;
    }
    this.lastSliceAt = now;
    const room = Math.min(MAX_SLICE, Math.max(MIN_SLICE, Math.floor(this.measuredRate * budgetMs)));
    const feed = Math.min(MAX_FEED, Math.max(MIN_FEED, Math.floor((this.measuredRate * budgetMs) / FEEDS_PER_TURN)));
    const expected = Math.min(room, this.waiting) / this.measuredRate;
    this.inFlight = true;
    const epoch = this.targetEpoch;
    const turn = { left: room, length: 0, startedAt: now, pieceAt: now };
    // The emulator parses on a later task of its own; an empty write just before the first piece
    // answers when that task reaches it, so the time taken is the parsing alone and not the wait
    // before it, and the turn's budget counts from there.
    this.target.write("", () => {
      if (epoch === this.targetEpoch) turn.startedAt = turn.pieceAt = this.pacer.now();
    });
    const next = () => {
      const piece = this.take(Math.min(feed, turn.left));
      turn.left -= piece.data.length;
      turn.length += piece.data.length;
      this.inFlightDone = piece.done;
      this.target.write(piece.data, () => {
        if (epoch !== this.targetEpoch) return;
        for (const written of this.inFlightDone.splice(0)) written();
        const at = this.pacer.now();
        recordTiming("terminal.piece", at - turn.pieceAt);
        turn.pieceAt = at;
        const spent = at - turn.startedAt;
        const more = !this.stopped && turn.left > 0 && this.first < this.pieces.length;
        if (more && spent < budgetMs) {
          next();
          return;
        }
        this.measure(turn.length, spent);
        this.inFlight = false;
        this.wakeIdle();
        this.kick();
      });
    };
    next();
    return Math.min(expected, budgetMs);
  }

  // Takes up to `room` characters off the queue, with the callbacks of the pieces it finishes.
  private take(room: number): { data: string; done: (() => void)[] } {
    const parts: string[] = [];
    const done: (() => void)[] = [];
    while (this.first < this.pieces.length) {
      const piece = this.pieces[this.first];
      let end = Math.min(piece.data.length, this.offset + room);
      // Never part the two halves of a surrogate pair.
      if (end < piece.data.length && end > this.offset && isHighSurrogate(piece.data.charCodeAt(end - 1))) end -= 1;
      if (end > this.offset) parts.push(piece.data.slice(this.offset, end));
      room -= end - this.offset;
      this.waiting -= end - this.offset;
      if (end < piece.data.length) {
        this.offset = end;
        break;
      }
      if (piece.written) done.push(piece.written);
      this.first += 1;
      this.offset = 0;
      if (room <= 0) break;
    }
    if (this.first > 1024 && this.first * 2 > this.pieces.length) {
      this.pieces = this.pieces.slice(this.first);
      this.first = 0;
    }
    return { data: parts.join(""), done };
  }

  // The page's clock may be coarse (whole milliseconds), so one turn's time says little on its own:
  // turns are summed until enough time has passed to trust their rate.
  private measure(length: number, elapsedMs: number): void {
    recordTiming("terminal.parse", elapsedMs);
    this.sampleLength += length;
    this.sampleMs += Math.max(0, elapsedMs);
    if (this.sampleLength < MEASURED_SLICE) return;
    if (this.sampleMs < RATE_SAMPLE_MS && this.sampleLength < MAX_RATE * RATE_SAMPLE_MS) return;
    const seen = this.sampleLength / Math.max(this.sampleMs, 0.05);
    const blended = this.measuredRate * 0.6 + seen * 0.4;
    this.measuredRate = Math.min(MAX_RATE, Math.max(MIN_RATE, blended));
    this.sampleLength = 0;
    this.sampleMs = 0;
  }
}

// The next animation frame; a page whose frames are paused (its window hidden) still moves on, more
// slowly, so output does not pile up.
export function nextFrame(step: () => void): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    step();
  };
  requestAnimationFrame(run);
  setTimeout(run, 100);
}

// The one pacer of the page.
export const framePacer = new FramePacer(nextFrame, FRAME_TIME_BUDGET_MS, () => performance.now(), () => inputActive());
