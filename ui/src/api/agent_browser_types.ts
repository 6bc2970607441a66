// The agent browser's commands and its broadcast "agent-browser": which panes agents use, the user
// taking a pane back, and the window's answer when an agent asks for a pane.

// One agent that has a Browser pane (`agent_browser_panes`).
export interface AgentBrowserPane {
  pane: string;
  session: number | null;
  name: string;
  stopped: boolean;
}

// The answer to an "open" ask: a pane (new and already loading the address, or an existing one), or an error.
// Either `pane` and `created` with `error` null, or `error` with `pane` and `created` null.
export type AgentBrowserAnswerArgs = {
  ask: number;
  pane: string | null;
  created: boolean | null;
  error: string | null;
};

// The broadcast "agent-browser", by kind.
export type AgentBrowserEvent =
  | { kind: "open"; ask: number; pane: string | null; session: number | null; name: string; url: string }
  | { kind: "action"; pane: string; session: number | null; name: string; text: string }
  | { kind: "stopped"; pane: string; stopped: boolean };
