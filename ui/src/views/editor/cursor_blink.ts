// The code editor's "smooth" cursor blinking, drawn a dozen times a second instead of every frame.
// The editor fades its cursor with a CSS animation (`monaco-cursor-smooth`: 0.5 s, ease-in-out,
// 20 iterations alternating, so 10 s after the last key or click). Where the page is painted on the
// processor, WebKit runs that animation through a whole rendering update every frame, a frame each
// refresh for a 2-pixel cursor: 70-90 ms of the page's main thread a second while an editor has the
// keyboard. Here the animation is switched off (views.css) and the same curve is set on the cursor
// layer's opacity from a timer: nothing during the times it stands at full or none, a step every
// 40 ms while it fades (five steps a fade), as many seconds as before.

const HALF_CYCLE_MS = 500;
const ITERATIONS = 20;
const FADE_FROM = 0.2 * HALF_CYCLE_MS;
const FADE_TO = 0.6 * HALF_CYCLE_MS;
const STEP_MS = 40;

// CSS `ease-in-out`: cubic-bezier(0.42, 0, 0.58, 1), its progress at time fraction x.
function easeInOut(x: number): number {
  const bezier = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(mid, 0.42, 0.58) < x) lo = mid;
    else hi = mid;
  }
  return bezier((lo + hi) / 2, 0, 1);
}

// The cursor's opacity `ms` after the blinking started, as the editor's keyframes have it (full to 20 %
// of a half cycle, none from 60 %, every other half cycle backwards); 1 once the blinking has ended.
export function smoothBlinkOpacity(ms: number): number {
  if (ms < 0 || ms >= ITERATIONS * HALF_CYCLE_MS) return 1;
  const iteration = Math.floor(ms / HALF_CYCLE_MS);
  const into = ms - iteration * HALF_CYCLE_MS;
  const at = iteration % 2 === 0 ? into : HALF_CYCLE_MS - into;
  if (at <= FADE_FROM) return 1;
  if (at >= FADE_TO) return 0;
  return 1 - easeInOut((at - FADE_FROM) / (FADE_TO - FADE_FROM));
}

// When the opacity is next worth setting again after `ms`: a step on while it fades, else the start
// of the next fade; null once the blinking has ended.
export function nextBlinkStep(ms: number): number | null {
  const end = ITERATIONS * HALF_CYCLE_MS;
  if (ms >= end) return null;
  const iteration = Math.floor(ms / HALF_CYCLE_MS);
  const start = iteration * HALF_CYCLE_MS;
  // Where this half cycle fades, in its own time (forwards: 100-300 ms, backwards: 200-400 ms).
  const [from, to] = iteration % 2 === 0 ? [FADE_FROM, FADE_TO] : [HALF_CYCLE_MS - FADE_TO, HALF_CYCLE_MS - FADE_FROM];
  const into = ms - start;
  if (into < from) return start + from;
  if (into < to) return Math.min(ms + STEP_MS, start + to);
  return Math.min(end, start + HALF_CYCLE_MS + (iteration % 2 === 0 ? HALF_CYCLE_MS - FADE_TO : FADE_FROM));
}

// Follows one editor's cursor layer: while the editor marks it `cursor-smooth` (blinking; it marks
// it `cursor-solid` again at each key), its opacity steps along the curve. Returns the stop.
export function stepSmoothBlink(layer: HTMLElement, now: () => number = () => performance.now()): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let started = 0;
  let shown = "";
  const set = (value: string) => {
    if (value === shown) return;
    shown = value;
    layer.style.opacity = value;
  };
  const halt = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    set("");
  };
  const step = () => {
    timer = null;
    const ms = now() - started;
    const opacity = smoothBlinkOpacity(ms).toFixed(2);
    set(opacity === "1.00" ? "" : opacity);
    const next = nextBlinkStep(ms);
    if (next === null) return set("");
    timer = setTimeout(step, Math.max(1, next - ms));
  };
  // The animation starts when the mark comes (also when it went and came back since the last look)
  // and not again for other changes of the layer's classes.
  let blinking = false;
  const follow = (records: MutationRecord[] = []) => {
    const marked = layer.classList.contains("cursor-smooth");
    const cameBack = records.some((r) => !(r.oldValue ?? "").split(/\s+/).includes("cursor-smooth"));
    if (marked === blinking && !(marked && cameBack)) return;
    blinking = marked;
    halt();
    if (!marked) return;
    started = now();
    step();
  };
  const watch = new MutationObserver(follow);
  watch.observe(layer, { attributes: true, attributeFilter: ["class"], attributeOldValue: true });
  follow();
  return () => {
    watch.disconnect();
    halt();
  };
}
