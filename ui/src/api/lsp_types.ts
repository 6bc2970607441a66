// Language server commands: the server list, a session's start answer and its channel events.

export interface LspServerEntry {
  id: string;
  name: string;
  // The code editor's language ids the server serves.
  languages: string[];
  // The program found for it, or null when none was found.
  command: string | null;
  args: string[];
  installHint: string;
}

export interface LspStartAnswer {
  session: number;
  command: string;
}

// One message of a session's channel.
export type LspChannelEvent =
  | { event: "message"; data: string }
  | { event: "log"; data: string }
  | { event: "exit"; code: number | null };
