// Runs work that a keystroke causes but its paint does not need (telling a language server, the
// status bar's position) once the frame showing the keystroke has been drawn.

// A timer started from an animation frame callback fires after that frame has been painted; a page
// whose frames are paused (its window hidden) still gets there through the fallback timer.
const FALLBACK_MS = 100;

export function afterPaint(step: () => void): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    step();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, FALLBACK_MS);
}
