// For the schedulers' tests: a clock and timers the test moves, and keys typed at given times. A
// timer fires `lateBy(due)` ms after it falls due (a busy page), on time by default.
export function fakeClock(lateBy: (due: number) => number = () => 0) {
  let clock = 0;
  let lastKey = -Infinity;
  let timers: { at: number; id: number; step: () => void }[] = [];
  let ids = 0;
  const now = () => clock;
  const lastInput = () => lastKey;
  const setTimer = (step: () => void, ms: number) => {
    const due = clock + ms;
    const id = ++ids;
    timers.push({ at: due + lateBy(due), id, step });
    return id;
  };
  const clearTimer = (id: unknown) => {
    timers = timers.filter((t) => t.id !== id);
  };
  // Moves the clock to `to`, firing the timers that fall due on the way, in order.
  const runTo = (to: number) => {
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const due = timers[0];
      if (!due || due.at > to) break;
      timers = timers.slice(1);
      clock = due.at;
      due.step();
    }
    clock = to;
  };
  const key = (at: number) => {
    runTo(at);
    lastKey = at;
  };
  return { now, lastInput, setTimer, clearTimer, runTo, key, pending: () => timers.length };
}
