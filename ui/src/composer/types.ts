// The records the composer and BRINDAXEL commands answer, as the page reads them.

export type MessageState = "pending" | "delivering" | "sent" | "failed" | "cancelled";

export interface ComposerMessage {
  id: number;
  target: string;
  text: string;
  state: MessageState;
  interrupt: boolean;
  createdMs: number;
  sentMs: number | null;
  sessionId: number | null;
  engine: string | null;
  attempts: number;
  lastError: string | null;
  lastAttemptMs: number | null;
}

export type ScreenKind = "prompt" | "draft" | "dialog" | "busy" | "unknown";

export interface AgentScreenState {
  state: ScreenKind;
  reason: string;
}

export interface ComposerPaneState {
  target: string;
  sessionId: number | null;
  engine: string | null;
  running: boolean;
  paused: boolean;
  pending: ComposerMessage[];
  history: ComposerMessage[];
  screen: AgentScreenState | null;
  hold: string | null;
}

export type BrindoFocus = "general" | "security" | "performance";
export type BrindoPhase = "working" | "verifying" | "passed" | "failed" | "cancelled";

export interface BrindoConfig {
  command: string;
  maxRounds: number;
  timeoutSecs: number;
  focus: BrindoFocus;
}

export interface Verification {
  startedMs: number;
  durationMs: number;
  exitCode: number | null;
  timedOut: boolean;
  passed: boolean;
  output: string;
}

export interface BrindoState {
  target: string;
  sessionId: number;
  config: BrindoConfig;
  task: string;
  phase: BrindoPhase;
  round: number;
  startedMs: number;
  endedMs: number | null;
  verifications: Verification[];
  awaiting: number | null;
  note: string | null;
}

export interface PaneStateEntry {
  target: string;
  composer: ComposerPaneState | null;
  brindo: BrindoState | null;
}

export interface SendAnswer {
  sent: boolean;
  message: ComposerMessage | null;
  screen: AgentScreenState;
}

export const ACTIVE_PHASES: ReadonlySet<BrindoPhase> = new Set(["working", "verifying"]);
