// Argument and answer types of the chat file commands and of the conversation history.

export type ChatFileKind =
  | "pdf"
  | "word"
  | "excel"
  | "powerpoint"
  | "image"
  | "video"
  | "audio"
  | "archive"
  | "text"
  | "other";

// A file attached to a chat message: the stored copy (copied) or the user's own file described in place.
export type ChatFile = {
  path: string;
  name: string;
  size: number;
  kind: ChatFileKind;
  mediaType: string;
  copied: boolean;
  // The file's text when it is short enough to travel in the record.
  text: string | null;
  textChars: number;
  textLines: number;
  // A stored ".txt" file holding a text too long for the record.
  textPath: string | null;
  // "3 sheets", "1 slide": only for spreadsheets and slide files.
  parts: string | null;
};

// One recently changed file of the user's own folders (Downloads, Desktop, ...).
export type RecentFile = {
  path: string;
  name: string;
  size: number;
  modifiedMs: number;
  folder: string;
};

export type ChatRecentFilesArgs = {
  // 30 when left out; taken as 1 to 200.
  limit?: number | null;
};

export type ChatFileSaveTextArgs = {
  name: string;
  text: string;
};

export type ChatFileFromPathArgs = {
  path: string;
};

// One line of a conversation as the agent wrote it, with "timestampMs" added where its time is known.
export type ChatHistoryEntry = Record<string, unknown> & { type?: string; timestampMs?: number };

export type ChatHistoryArgs = {
  conversationId: string;
  cwd?: string | null;
  // Only entries strictly older than this time.
  beforeMs?: number | null;
  // "codex" reads the program's own Codex record; anything else the Claude Code transcript.
  agentId?: string | null;
  // Page by position instead of time: "" for the newest page, then the cursor the last page answered.
  // With a cursor the answer is a ChatHistoryPage rather than a bare array.
  cursor?: string | null;
};

export type ChatHistoryPage = {
  entries: ChatHistoryEntry[];
  // Where the next older page starts; null when nothing older is left.
  cursor: string | null;
};
