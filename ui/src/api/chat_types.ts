// The shapes the agent_chat_* commands take and answer, and the events their channels carry, as the
// back end writes them.
import type { Channel } from "../bridge";

export type AgentMode = "manual" | "editAuto" | "plan" | "auto";
export type ReasoningEffort = "low" | "medium" | "high" | "xhigh" | "max";
export type LaunchOutcome = "sameSession" | "newWithHistory" | "newWithoutState";
export type ChatSessionState = "starting" | "idle" | "working" | "needsAnswer" | "exited";

// One chat session as agent_chat_start, agent_chat_attach (meta) and agent_chat_list describe it.
export interface ChatSessionInfo {
  id: number;
  agentId: string;
  title: string;
  cwd: string;
  program: string;
  args: string[];
  pid: number | null;
  startedMs: number;
  running: boolean;
  exitCode: number | null;
  state: ChatSessionState;
  conversationId: string | null;
  launchOutcome: LaunchOutcome | null;
  // What the agent reported of itself when it started (models, commands…), or null.
  info: unknown;
  lastOutputMs: number | null;
  lastInputMs: number | null;
  profileId: number | null;
  worktreeId: string | null;
  // The KESTRAVO mission a planner or worker session works for, or null.
  missionId: string | null;
}

// One element of a channel message (each message is an array of these, oldest first) or of a replay.
export type ChatEvent =
  | { event: "message"; data: any }
  | { event: "stderr"; text: string }
  | { event: "state"; state: ChatSessionState }
  | { event: "info"; info: unknown }
  | { event: "exit"; code: number | null };

export type ChatEventBatch = ChatEvent[];

export interface ChatStartArgs {
  agentId: string;
  cwd?: string | null;
  resume: boolean;
  profileId?: number | null;
  task?: string | null;
  mode?: AgentMode | null;
  effort?: ReasoningEffort | null;
  model?: string | null;
  conversationId?: string | null;
  fork?: boolean | null;
  worktreeId?: string | null;
  onEvent: Channel<ChatEventBatch>;
}

export interface ChatAttachAnswer {
  meta: ChatSessionInfo;
  // The events the session kept (at most the last 5,000), oldest first; later ones arrive on the channel.
  replay: ChatEvent[];
}

// An image pasted into the chat: the bytes in base64, without a data-URL prefix.
export interface ChatImage {
  mediaType: "image/png" | "image/jpeg" | "image/gif" | "image/webp";
  data: string;
}

export interface ChatSendArgs {
  id: number;
  text: string;
  images?: ChatImage[];
  // Absolute paths of PDF files (chat files or workspace files), sent whole; Claude Code only.
  documents?: string[];
}

// An open permission question of a Claude Code session.
export interface ChatPendingQuestion {
  request_id: string;
  request: {
    subtype?: string;
    tool_name?: string;
    input?: unknown;
    tool_use_id?: string;
    permission_suggestions?: unknown[];
    [key: string]: unknown;
  };
}

export interface ChatAnswerArgs {
  id: number;
  requestId: string;
  allow: boolean;
  // Allow this kind of use from now on (only with allow; the agent's own suggestions are taken).
  always?: boolean;
  // Told to the agent on a deny; null sends the standard sentence.
  message?: string | null;
}
