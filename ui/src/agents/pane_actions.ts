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

// The agent's settings that the pane's own pickers change (a chat pane has them; an agent in a
// terminal took them on its command line).
export interface AgentControls {
  // Whether the agent runs, so that a change reaches it now.
  canControl(): boolean;
  model(): string;
  // The models the agent said it offers; may be empty.
  models(): { value: string; label: string }[];
  effort(): string;
  mode(): string;
  // What the agent can be switched to, when its view knows; else every mode and effort is offered.
  modes?(): { value: string; label: string }[];
  efforts?(): string[];
  // Null goes back to the agent's default.
  setModel(model: string | null): void;
  setEffort(effort: string | null): void;
  setMode(mode: string | null): void;
}

// The parts of an agent pane that its composer, files and restart offer, registered by whichever
// component of the pane holds them.
export interface AgentPaneExtras {
  controls?: AgentControls;
  // Switches the composer's BRINDAXEL set-up on or off.
  toggleBrindaxel?(): void;
  // Adds a file of the machine to the message being written; throws with the reason it could not.
  attachPath?(path: string): Promise<void>;
  // Adds files made here (pictures of PDF pages) to the message being written.
  attachFiles?(files: File[]): void;
  // Adds text at the end of the message being written and gives the message box the keyboard.
  insertText?(text: string): void;
  // Starts an agent whose process has ended again, continuing its conversation where it can.
  resumable?(): boolean;
  resume?(): Promise<void>;
}

const byPane = new Map<string, AgentPaneActions>();
const extrasByPane = new Map<string, AgentPaneExtras[]>();

// Several components of one pane may each add their part; the latest registration of a part wins.
export function registerAgentPaneExtras(paneId: string, extras: AgentPaneExtras): () => void {
  extrasByPane.set(paneId, [...(extrasByPane.get(paneId) ?? []), extras]);
  return () => {
    const left = (extrasByPane.get(paneId) ?? []).filter((e) => e !== extras);
    if (left.length) extrasByPane.set(paneId, left);
    else extrasByPane.delete(paneId);
  };
}

export function agentPaneExtras(paneId: string | null | undefined): AgentPaneExtras {
  const list = paneId ? (extrasByPane.get(paneId) ?? []) : [];
  return Object.assign({}, ...list) as AgentPaneExtras;
}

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
