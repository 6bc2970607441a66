// Runs display work that follows typing but need not follow each key (the status bar's line and
// column) once the typing pauses: between keys typed at a normal pace the page then only handles the
// keys themselves. During a long run of typing the work still runs every so often, so what it shows
// never lags far behind.
import { lastInputTime } from "./input_activity";

// How long without input counts as a pause (keys typed at a normal pace come closer together), and
// how long at most a step waits while input keeps coming.
export const PAUSE_MS = 120;
export const MAX_WAIT_MS = 500;

type SetTimer = (step: () => void, ms: number) => void;

export class PauseScheduler {
  private step: (() => void) | null = null;
  private askedAt = 0;
  private armed = false;

  constructor(
    private readonly now: () => number = () => performance.now(),
    private readonly lastInput: () => number = lastInputTime,
    private readonly setTimer: SetTimer = (step, ms) => void setTimeout(step, ms),
    readonly pauseMs = PAUSE_MS,
    readonly maxWaitMs = MAX_WAIT_MS,
  ) {}

  // Asks for `step` to run at the next pause; a later request replaces one still waiting.
  schedule(step: () => void): void {
    if (this.step === null) this.askedAt = this.now();
    this.step = step;
    if (this.armed) return;
    this.armed = true;
    this.setTimer(() => this.check(), this.pauseMs);
  }

  // Forgets the step still waiting (its owner is gone).
  cancel(): void {
    this.step = null;
  }

  private check(): void {
    this.armed = false;
    const step = this.step;
    if (step === null) return;
    const now = this.now();
    const quietFor = now - this.lastInput();
    const waited = now - this.askedAt;
    if (quietFor < this.pauseMs && waited < this.maxWaitMs) {
      this.armed = true;
      this.setTimer(() => this.check(), Math.max(1, Math.min(this.pauseMs - quietFor, this.maxWaitMs - waited)));
      return;
    }
    this.step = null;
    step();
  }
}
