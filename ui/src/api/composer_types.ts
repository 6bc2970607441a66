// The shapes the composer commands send and answer, as the back end writes them.

export type ComposerMessageState = "pending" | "delivering" | "sent" | "failed" | "cancelled";

export interface ComposerMessage {
  id: number;
  target: string;
  text: string;
  state: ComposerMessageState;
  interrupt: boolean;
  createdMs: number;
  sentMs: number | null;
  sessionId: number | null;
  engine: string | null;
  attempts: number;
  lastError: string | null;
  lastAttemptMs: number | null;
}

export type AgentScreenKind = "prompt" | "draft" | "dialog" | "busy" | "unknown";

export interface AgentScreenState {
  state: AgentScreenKind;
  reason: string;
}

export interface ComposerPaneState {
  target: string;
  sessionId: number | null;
  engine: string | null;
  running: boolean;
  paused: boolean;
  // Waiting messages in the order they will be typed.
  pending: ComposerMessage[];
  // The 50 most recently changed other messages, newest first.
  history: ComposerMessage[];
  screen: AgentScreenState | null;
  // Why the queue waits right now, as the driver last saw it.
  hold: string | null;
}

export interface ComposerSendAnswer {
  sent: boolean;
  message: ComposerMessage | null;
  screen: AgentScreenState;
}
