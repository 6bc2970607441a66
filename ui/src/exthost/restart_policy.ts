// When the extension host stops unexpectedly it is started again, unless it keeps dying: the
// interface restarts while at most three exits lie within the last five minutes, and asks the user at
// the fourth.

export const EXIT_WINDOW_MS = 5 * 60_000;
export const RESTARTS_ALLOWED = 3;
export const RESTART_DELAY_MS = 1000;
export const TOO_MANY_EXITS_QUESTION = "The extension host stopped unexpectedly three times in the last five minutes.";

export interface ExitDecision {
  // The exit times still inside the window, this one included.
  exits: number[];
  restart: boolean;
}

export function recordExit(previous: number[], now: number): ExitDecision {
  const exits = [...previous.filter((t) => now - t < EXIT_WINDOW_MS), now];
  return { exits, restart: exits.length <= RESTARTS_ALLOWED };
}

// "The extension host exited with code 3." / "… stopped unexpectedly (exit code 3)."
export function exitTexts(code: number | null): { log: string; message: string } {
  const has = code !== null && code !== undefined;
  return {
    log: `The extension host exited${has ? ` with code ${code}` : ""}.`,
    message: `The extension host stopped unexpectedly${has ? ` (exit code ${code})` : ""}.`,
  };
}
