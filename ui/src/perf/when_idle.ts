// Runs work that can wait for a quiet page (getting a widget ready before its first use). WebKitGTK
// has no requestIdleCallback, so the page counts as idle once no input has come for a while and a
// few short timers in a row have fired on time: a page busy drawing a big file or handling a burst
// of messages makes them late, and the count starts again.
import { lastInputTime } from "./input_activity";

export interface IdleOptions {
  quietMs?: number; // no key or click for this long
  ticks?: number; // this many timers on time in a row
  tickMs?: number;
  lateMs?: number; // a timer this much late means the page was busy
  now?: () => number;
  lastInput?: () => number;
  setTimer?: (step: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

// Returns a cancel; `step` runs at most once.
export function whenIdle(step: () => void, options: IdleOptions = {}): () => void {
  const quietMs = options.quietMs ?? 500;
  const ticks = options.ticks ?? 3;
  const tickMs = options.tickMs ?? 50;
  const lateMs = options.lateMs ?? 10;
  const now = options.now ?? (() => performance.now());
  const lastInput = options.lastInput ?? lastInputTime;
  const setTimer = options.setTimer ?? ((f: () => void, ms: number) => setTimeout(f, ms));
  const clearTimer = options.clearTimer ?? ((h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let onTime = 0;
  let handle: unknown = null;
  let cancelled = false;
  const arm = () => {
    const due = now() + tickMs;
    handle = setTimer(() => {
      const at = now();
      const quiet = at - lastInput() >= quietMs;
      onTime = quiet && at - due <= lateMs ? onTime + 1 : 0;
      if (onTime >= ticks) {
        handle = null;
        step();
        return;
      }
      arm();
    }, tickMs);
  };
  arm();
  return () => {
    if (cancelled) return;
    cancelled = true;
    if (handle !== null) clearTimer(handle);
    handle = null;
  };
}
