// Whether the user is typing or pointing right now, for work that can wait a moment (terminal output
// on its way to the screen): such work takes less of each frame while input arrives, so a keystroke
// is drawn in the frame after it instead of behind a slice of someone else's output.

// How long after a key or a click the page still counts as busy with input: keys typed at a normal
// pace come less than this apart, so a word typed counts as one spell of input.
export const INPUT_SPELL_MS = 300;

type Scheduling = { isInputPending?: (options?: { includeContinuous?: boolean }) => boolean };

let lastInputAt = -Infinity;
// Where the last input went (a shadow tree's host for input inside one).
let lastTarget: Node | null = null;
let watching = false;

function watch(): void {
  if (watching || typeof window === "undefined") return;
  watching = true;
  const note = (event: Event) => {
    lastInputAt = performance.now();
    lastTarget = event.target instanceof Node ? event.target : null;
  };
  for (const type of ["keydown", "beforeinput", "pointerdown", "wheel"]) {
    window.addEventListener(type, note, { capture: true, passive: true });
  }
}

// For tests and for code that learns of input another way.
export function noteInput(at: number = performance.now(), target: Node | null = null): void {
  lastInputAt = at;
  lastTarget = target;
}

// When input last arrived (-Infinity before any).
export function lastInputTime(): number {
  watch();
  return lastInputAt;
}

// True while input is waiting for the page (where the engine can say so) or arrived lately.
export function inputActive(now: number = performance.now()): boolean {
  watch();
  const scheduling = (typeof navigator === "undefined" ? undefined : (navigator as { scheduling?: Scheduling }).scheduling) ?? undefined;
  if (scheduling?.isInputPending?.()) return true;
  return now - lastInputAt < INPUT_SPELL_MS;
}

// True while the input that arrives lately goes to `el` (or something inside it).
export function inputWithin(el: Node, now: number = performance.now()): boolean {
  watch();
  return now - lastInputAt < INPUT_SPELL_MS && lastTarget !== null && el.contains(lastTarget);
}
