// The shapes of a pane's composer and BRINDAXEL state as `pane_states`, `brindaxel_start`,
// `brindaxel_state` and `brindaxel_cancel` answer them, keys as the back end writes them.

// One message of a pane's composer queue.
export interface ComposerMessage {
  id: number;
  target: string;
  text: string;
  state: "pending" | "delivering" | "sent" | "failed" | "cancelled";
  interrupt: boolean;
  createdMs: number;
  sentMs: number | null;
  sessionId: number | null;
  engine: string | null;
  attempts: number;
  lastError: string | null;
  lastAttemptMs: number | null;
}

// How the agent's terminal screen reads right now.
export interface AgentScreenState {
  state: "prompt" | "draft" | "dialog" | "busy" | "unknown";
  reason: string;
}

// The composer side of one pane.
export interface ComposerPaneState {
  target: string;
  sessionId: number | null;
  engine: string | null;
  running: boolean;
  paused: boolean;
  pending: ComposerMessage[];
  // Up to 50 other messages, most recently updated first.
  history: ComposerMessage[];
  screen: AgentScreenState | null;
  // Why the pane's queue waits, when it does.
  hold: string | null;
}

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
