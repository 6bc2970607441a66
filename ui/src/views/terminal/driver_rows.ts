// The rows a pane's emulator shows, for a test driver: a WebGL screen draws them on a canvas, where a
// driver cannot read them. Kept only while a driver controls the window (`navigator.webdriver`).
import type { Terminal } from "@xterm/xterm";

const emulators = new WeakMap<Element, Terminal>();

export function offerEmulator(pane: Element, term: Terminal | null): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  if (term) emulators.set(pane, term);
  else emulators.delete(pane);
}

// The rows in the pane's viewport, or null when it has no emulator (a light screen, or none yet).
export function emulatorRows(pane: Element): string[] | null {
  const term = emulators.get(pane);
  if (!term) return null;
  const buffer = term.buffer.active;
  return Array.from({ length: term.rows }, (_, i) => buffer.getLine(buffer.viewportY + i)?.translateToString(true) ?? "");
}
