// Starting agents: one session pane per request, each starting its agent through agent_launch in a
// terminal of its own, laid out together, with the session list refreshed once they have started.

import { api } from "../api";
import { errorMessage } from "../bridge";
import { autoArrangeSessions, dockApi, openPaneNow, tidyLayout } from "../layout/dock";
import { choose, notify } from "../ui/notify";
import { useUi } from "../ui/store";
import { agentExtensionId, isDisabled, loadExtensions } from "../views/extensions/switched_off";
import { refreshSessions } from "../workspace/sessions";
import { firstRoot } from "../workspace/store";
import { engineName } from "./engines";
import { leaveOutDisabled, paneTitle, PRESETS, sessionPaneParams, type AgentView, type LaunchRequest, type Teammate } from "./launch_requests";
import { LAUNCH_CANCELLED, makeWorktrees, type WorktreeRecord } from "./worktrees";

const REFRESH_AFTER_LAUNCH_MS = 1500;
const MAX_PRESET = Math.max(...PRESETS.map((p) => p.count));

// Every agent opens in a terminal: the chat view is not part of this build. When it is, this is where
// the engine's view setting and the folder's trust choose it.
export function defaultAgentView(_engine: string): AgentView {
  return "terminal";
}

export function openLauncher(count = 1, swarm = false): void {
  useUi.setState({ launcher: { count: Math.max(1, Math.min(MAX_PRESET, count)), swarm } });
}

export function closeLauncher(): void {
  useUi.setState({ launcher: null });
}

async function askUncommitted(message: string): Promise<boolean> {
  const answer = await choose("Uncommitted changes", message, [
    { label: "Cancel", value: "cancel" },
    { label: "Start Anyway", value: "go", primary: true },
  ]);
  return answer === "go";
}

export interface LaunchOptions {
  // Tidy the grid afterwards (several agents at once); otherwise the session panes are arranged.
  tidy?: boolean;
  // The shared objective, recorded on the agents' worktree mission.
  objective?: string | null;
}

// Answers the ids of the panes opened.
export async function launchAgents(requests: LaunchRequest[], options: LaunchOptions = {}): Promise<string[]> {
  if (!dockApi()) {
    notify("error", "The ZOLTMIRVA window has no place for panes yet.");
    return [];
  }
  await loadExtensions();
  const { kept, warning } = leaveOutDisabled(requests, (engine) => isDisabled(agentExtensionId(engine)), engineName);
  if (warning) notify("warning", warning);
  if (!kept.length) return [];
  const worktrees = await makeWorktrees(
    kept,
    options.objective?.trim() || null,
    (args) => api.worktree.worktree_create<WorktreeRecord>({ ...args }),
    askUncommitted,
  );
  if (!worktrees.ok) {
    notify(worktrees.message === LAUNCH_CANCELLED ? "info" : "error", worktrees.message);
    return [];
  }
  const opened: string[] = [];
  kept.forEach((request, i) => {
    const params = sessionPaneParams({ ...request, view: defaultAgentView(request.engine) }, worktrees.ids[i]);
    opened.push(openPaneNow({ type: "session", title: paneTitle(request.name, request.role), params, placement: "auto" }));
  });
  if (options.tidy || opened.length > 1) tidyLayout();
  else autoArrangeSessions();
  setTimeout(() => void refreshSessions().catch(() => {}), REFRESH_AFTER_LAUNCH_MS);
  return opened;
}

// A teammate starts as itself: its engine, name, role and model, in the open folder.
export async function launchTeammate(profileId: number, task: string | null = null): Promise<string[]> {
  let roster: Teammate[];
  try {
    roster = await api.roster.roster_list<Teammate[]>();
  } catch (error) {
    notify("error", `Could not read the team: ${errorMessage(error)}`);
    return [];
  }
  const mate = (Array.isArray(roster) ? roster : []).find((t) => t.id === profileId);
  if (!mate) {
    notify("error", "That teammate no longer exists.");
    return [];
  }
  return launchAgents([
    {
      engine: mate.engine,
      name: mate.name,
      role: mate.role?.trim() || null,
      folder: firstRoot(),
      task: task?.trim() || null,
      mode: null,
      effort: null,
      model: mate.model?.trim() || null,
      conversation: null,
      fork: false,
      worktree: false,
      profile: mate.id,
      view: defaultAgentView(mate.engine),
      resume: false,
    },
  ]);
}

// One agent of an engine, with the form's defaults, in the open folder.
export function launchEngine(engine: string): Promise<string[]> {
  return launchAgents([
    {
      engine,
      name: engineName(engine),
      role: null,
      folder: firstRoot(),
      task: null,
      mode: null,
      effort: null,
      model: null,
      conversation: null,
      fork: false,
      worktree: false,
      profile: null,
      view: defaultAgentView(engine),
      resume: false,
    },
  ]);
}
