// What an open agent pane offers to those who act on "the agent" without holding its view: spoken
// commands send, clear, stop and answer through here. Each agent view registers its pane while mounted.

export interface AgentPaneActions {
  // Whether the pane's message box holds something to send.
  hasText(): boolean;
  // Sends what is typed in the pane's message box; false when there is nothing to send.
  send(): Promise<boolean>;
  // Empties the message box; false when it was empty already.
  clear(): boolean;
  // Whether the agent is working on a turn that can be interrupted.
  working(): boolean;
  // Interrupts the agent's current turn (the session stays).
  stop(): Promise<void>;
  // Whether a permission question waits for an answer.
  hasQuestion(): boolean;
  // Answers the oldest open question; false when none is open.
  answer(allow: boolean, always: boolean): Promise<boolean>;
  // Gives the keyboard to the pane's message box.
  focus(): void;
  // Whether the agent can be asked to start a new conversation now (it runs).
  canStartOver?(): boolean;
  // Asks the agent to forget the conversation and start a new one; false when it could not be asked.
  startOver?(): Promise<boolean>;
}

const byPane = new Map<string, AgentPaneActions>();

export function registerAgentPane(paneId: string, actions: AgentPaneActions): () => void {
  byPane.set(paneId, actions);
  return () => {
    if (byPane.get(paneId) === actions) byPane.delete(paneId);
  };
}

export function agentPaneActions(paneId: string | null | undefined): AgentPaneActions | undefined {
  return paneId ? byPane.get(paneId) : undefined;
}

export function isAgentPane(paneId: string): boolean {
  return byPane.has(paneId);
}

// The agent pane spoken commands act on: the active pane when it is one, else the only agent pane
// open (with several and none active, which one was meant cannot be told).
export function targetAgentPane(active: string | null, agentPanes: readonly string[]): string | null {
  if (active && agentPanes.includes(active)) return active;
  return agentPanes.length === 1 ? agentPanes[0] : null;
}

// The agent pane after (step 1) or before (step -1) the active one, going round; the first or the
// last when the active pane is not an agent's. Null when no other agent pane is there to go to.
export function adjacentAgentPane(active: string | null, agentPanes: readonly string[], step: 1 | -1): string | null {
  if (!agentPanes.length) return null;
  const at = active ? agentPanes.indexOf(active) : -1;
  if (at < 0) return step === 1 ? agentPanes[0] : agentPanes[agentPanes.length - 1];
  if (agentPanes.length === 1) return null;
  return agentPanes[(at + step + agentPanes.length) % agentPanes.length];
}
