// Spoken commands that act on an agent: send what is typed, clear it, stop the agent's turn, start a
// new conversation, answer its permission question, and move between agent panes. Which pane they act
// on is the active agent pane (or the only one open); the dock is reached through `AgentEnv` so this
// stays testable.

import { adjacentAgentPane, targetAgentPane, type AgentPaneActions } from "../../agents/pane_actions";
import type { Intent } from "./model";

export type AgentIntent = "send" | "stop" | "clear" | "newConversation" | "allowOnce" | "allowAlways" | "deny" | "nextAgent" | "previousAgent";

const AGENT_INTENTS: ReadonlySet<Intent> = new Set<Intent>(["send", "stop", "clear", "newConversation", "allowOnce", "allowAlways", "deny", "nextAgent", "previousAgent"]);

export function isAgentIntent(intent: Intent): intent is AgentIntent {
  return AGENT_INTENTS.has(intent);
}

export interface AgentEnv {
  // The active pane's id, if any.
  active(): string | null;
  // The open agent panes in the order the window shows them.
  agentPanes(): string[];
  actions(paneId: string): AgentPaneActions | undefined;
  // Makes a pane the active one.
  reveal(paneId: string): void;
}

function target(env: AgentEnv): AgentPaneActions | undefined {
  const id = targetAgentPane(env.active(), env.agentPanes());
  return id ? env.actions(id) : undefined;
}

// Whether the intent can act now; one that cannot is refused as "… is not available now".
export function agentIntentReady(intent: AgentIntent, env: AgentEnv): boolean {
  if (intent === "nextAgent" || intent === "previousAgent") {
    return adjacentAgentPane(env.active(), env.agentPanes(), intent === "nextAgent" ? 1 : -1) !== null;
  }
  const pane = target(env);
  if (!pane) return false;
  switch (intent) {
    case "send":
      return pane.hasText();
    case "clear":
      return pane.hasText();
    case "stop":
      return pane.working();
    case "newConversation":
      return !!pane.startOver && (pane.canStartOver?.() ?? true);
    default:
      return pane.hasQuestion();
  }
}

// Runs the intent; false when it could not act (nothing to send, no question open, no agent pane).
export async function runAgentIntent(intent: AgentIntent, env: AgentEnv): Promise<boolean> {
  if (!agentIntentReady(intent, env)) return false;
  if (intent === "nextAgent" || intent === "previousAgent") {
    const next = adjacentAgentPane(env.active(), env.agentPanes(), intent === "nextAgent" ? 1 : -1);
    if (!next) return false;
    env.reveal(next);
    env.actions(next)?.focus();
    return true;
  }
  const pane = target(env)!;
  switch (intent) {
    case "send":
      return pane.send();
    case "clear":
      return pane.clear();
    case "stop":
      await pane.stop();
      return true;
    case "newConversation":
      return pane.startOver ? pane.startOver() : false;
    case "allowOnce":
      return pane.answer(true, false);
    case "allowAlways":
      return pane.answer(true, true);
    case "deny":
      return pane.answer(false, false);
  }
}
