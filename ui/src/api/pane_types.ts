// The shapes of a pane's composer and BRINDAXEL state as `pane_states`, `brindaxel_start`,
// `brindaxel_state` and `brindaxel_cancel` answer them, keys as the back end writes them.

import type { ComposerPaneState } from "./composer_types";

export type BrindoFocus = "general" | "security" | "performance";
export type BrindoPhase = "working" | "verifying" | "passed" | "failed" | "cancelled";

// The settings of a BRINDAXEL run: maxRounds 0 to 5, timeoutSecs 10 to 3600, command one line of at
// most 500 characters.
export interface BrindoConfig {
  command: string;
  maxRounds: number;
  timeoutSecs: number;
  focus: BrindoFocus;
}

// One run of the verification command.
export interface Verification {
  startedMs: number;
  durationMs: number;
  exitCode: number | null;
  timedOut: boolean;
  passed: boolean;
  output: string;
}

// A pane's BRINDAXEL run.
export interface BrindoState {
  target: string;
  sessionId: number;
  config: BrindoConfig;
  task: string;
  phase: BrindoPhase;
  // Correction rounds sent so far.
  round: number;
  startedMs: number;
  endedMs: number | null;
  verifications: Verification[];
  // The queued message the run waits to see delivered.
  awaiting: number | null;
  // Why the run ended, when not a plain pass.
  note: string | null;
}

// One element of the `pane_states` answer.
export interface PaneStateEntry {
  target: string;
  composer: ComposerPaneState | null;
  brindo: BrindoState | null;
}
