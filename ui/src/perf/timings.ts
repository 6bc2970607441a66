// Named timings of the page's hot paths for an outside harness (the benches): nothing is recorded
// unless the harness has created `window.__zoltTimings`, so the paths pay one property read.
export interface TimingEntry {
  n: number;
  ms: number;
  max: number;
}

declare global {
  interface Window {
    __zoltTimings?: Record<string, TimingEntry>;
    // A harness that wants each timing as it happens (to place it beside a slow keystroke).
    __zoltTimingNote?: (name: string, ms: number) => void;
  }
}

export function recordTiming(name: string, ms: number): void {
  const sink = typeof window === "undefined" ? undefined : window.__zoltTimings;
  if (!sink || typeof sink !== "object") return;
  const entry = (sink[name] ??= { n: 0, ms: 0, max: 0 });
  entry.n += 1;
  entry.ms += ms;
  if (ms > entry.max) entry.max = ms;
  window.__zoltTimingNote?.(name, ms);
}

// Runs `fn`, timing it under `name` when a harness listens.
export function timed<T>(name: string, fn: () => T): T {
  if (typeof window === "undefined" || !window.__zoltTimings) return fn();
  const start = performance.now();
  try {
    return fn();
  } finally {
    recordTiming(name, performance.now() - start);
  }
}
