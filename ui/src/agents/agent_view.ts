// Chat or terminal for each agent of a launch: the engine's view setting asks for the chat view, and
// only a trusted folder gets it, because the chat runs the agent without its own folder-trust prompt.

import type { AgentView } from "./launch_requests";

// The setting that chooses the view of each engine that has a chat view.
const VIEW_SETTINGS: Record<string, string> = {
  claude: "agents.claudeView",
  codex: "agents.codexView",
};

// The view the engine's setting asks for, before the folder's trust is considered.
export function wantedView(engine: string, setting: (key: string) => unknown): AgentView {
  const key = VIEW_SETTINGS[engine];
  return key !== undefined && setting(key) === "chat" ? "chat" : "terminal";
}

export type FolderTrust = "trusted" | "restricted" | "undecided";

export interface ViewPlan {
  // The engines to name in the trust question; null when nothing is to be asked.
  ask: string[] | null;
  // The views when the folder stays as it is (the answer "Open in Terminal" keeps these).
  views: AgentView[];
}

export function planViews(
  wanted: { engine: string; view: AgentView }[],
  trust: FolderTrust,
  untrustedFolder: unknown,
): ViewPlan {
  const views = wanted.map((w) => (w.view === "chat" && trust === "trusted" ? "chat" : "terminal"));
  if (trust !== "undecided" || untrustedFolder !== "ask") return { ask: null, views };
  const engines = [...new Set(wanted.filter((w) => w.view === "chat").map((w) => w.engine))];
  return { ask: engines.length ? engines : null, views };
}

// Trust "project" to open Claude Code and Codex as a chat?
export function trustQuestionTitle(folderName: string, engineNames: string[]): string {
  return `Trust "${folderName}" to open ${engineNames.join(" and ")} as a chat?`;
}

export const TRUST_QUESTION_TEXT =
  "The chat view runs the agent without its own folder trust prompt, so it opens only in a folder you trust. " +
  "Trusting this folder also lets language servers and workspace settings that start programs run.";
