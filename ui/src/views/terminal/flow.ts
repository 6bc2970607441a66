// Output on its way into the terminal emulator. A shell that prints as fast as it can (`yes`, `cat` of
// a big file) sends batch after batch; handed to the emulator at once, they kept the page's only
// thread parsing and drawing, and keystrokes in an editor waited hundreds of milliseconds to show.
// Here output waits in order and the emulator gets at most one slice per animation frame, the next
// only after it has parsed the last; nothing is dropped.

export interface WriteTarget {
  // Parses `data`; `written` runs once it has been.
  write(data: string, written: () => void): void;
}

// Runs `step` once, at the next chance to draw.
export type FrameScheduler = (step: () => void) => void;

// How much output the emulator gets in one frame.
export const FRAME_BUDGET = 64 * 1024;

// A flood outruns any bounded drawing rate, and merely receiving its batches keeps the page busy.
// The back end has no way to send less, but it can stop sending to the page (detach) and later hand
// over its own record of the recent screen with everything after it (attach). Once this much waits
// (a quarter of a second of frames), the view lets go for a moment and then takes that replay, as a
// pane shown again does: the page's work and memory stay bounded and the screen ends up as the
// program left it.
export const CATCH_UP_BACKLOG = 1024 * 1024;
// How long the view stays away before it attaches again.
export const CATCH_UP_PAUSE_MS = 250;

interface Piece {
  data: string;
  written?: () => void;
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

export class OutputPump {
  private pieces: Piece[] = [];
  private first = 0;
  // Where the first piece's unwritten text starts.
  private offset = 0;
  private waiting = 0;
  private inFlight = false;
  private scheduled = false;
  private stopped = false;
  private idleWaiters: (() => void)[] = [];

  constructor(
    private readonly target: WriteTarget,
    private readonly schedule: FrameScheduler,
    private readonly budget = FRAME_BUDGET,
  ) {}

  // Queues output; `written` runs once all of it (and everything queued before) has been parsed.
  push(data: string, written?: () => void): void {
    if (this.stopped) {
      written?.();
      return;
    }
    this.pieces.push({ data, written });
    this.waiting += data.length;
    this.kick();
  }

  // Characters queued and not yet handed to the emulator.
  get backlog(): number {
    return this.waiting;
  }

  // Forgets what waits (the screen is about to be rebuilt from the back end's replay). The callbacks
  // of the dropped pieces still run, so whoever counts on them is not left waiting.
  clear(): void {
    const dropped = this.pieces.slice(this.first);
    this.pieces = [];
    this.first = 0;
    this.offset = 0;
    this.waiting = 0;
    for (const piece of dropped) piece.written?.();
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
    if (this.scheduled || this.inFlight || this.first >= this.pieces.length || this.stopped) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.step();
    });
  }

  private step(): void {
    if (this.stopped || this.inFlight) return;
    let room = this.budget;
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
    this.inFlight = true;
    this.target.write(parts.join(""), () => {
      this.inFlight = false;
      for (const written of done) written();
      this.wakeIdle();
      this.kick();
    });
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
