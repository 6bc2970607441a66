// Starting agents: one session pane per request, each starting its agent in a chat view or through
// agent_launch in a terminal of its own, laid out together, with the session list refreshed once they
// have started.

import { api } from "../api";
import { errorMessage } from "../bridge";
import { dockApi, openPaneNow, openSessionArranged, tidyLayout } from "../layout/dock";
import { loadRestOfWorkbench } from "../layout/rest_of_workbench";
import { choose, notify } from "../ui/notify";
import { useUi } from "../ui/store";
import { getSetting } from "../settings/effective";
import { setFolderTrust } from "../workspace/actions";
import { agentExtensionId, isDisabled, loadExtensions } from "../views/extensions/switched_off";
import { refreshSessions } from "../workspace/sessions";
import { baseName, firstRoot, useWorkspace } from "../workspace/store";
import { planViews, TRUST_QUESTION_TEXT, trustQuestionTitle, wantedView } from "./agent_view";
import { engineName } from "./engines";
import { leaveOutDisabled, paneTitle, PRESETS, sessionPaneParams, type AgentView, type LaunchRequest, type Teammate } from "./launch_requests";
import { LAUNCH_CANCELLED, makeWorktrees, type WorktreeRecord } from "./worktrees";
import { uniqueAgentNames } from "./unique_names";

const REFRESH_AFTER_LAUNCH_MS = 1500;
const MAX_PRESET = Math.max(...PRESETS.map((p) => p.count));

// The view the engine's setting asks for; the launch gives the chat view only in a trusted folder.
export function defaultAgentView(engine: string): AgentView {
  return wantedView(engine, (key) => getSetting(key));
}

// The final view of each request; in a folder not yet trusted, asks whether to trust it first.
// Answers null when the question was dismissed.
async function settleViews(requests: LaunchRequest[]): Promise<AgentView[] | null> {
  const wanted = requests.map((r) => ({ engine: r.engine, view: r.view }));
  const plan = planViews(wanted, useWorkspace.getState().trust, getSetting("agents.untrustedFolder"));
  if (!plan.ask) return plan.views;
  const folder = firstRoot();
  const answer = await choose(trustQuestionTitle(folder ? baseName(folder) : "this folder", plan.ask.map(engineName)), TRUST_QUESTION_TEXT, [
    { label: "Open in Terminal", value: "terminal" },
    { label: "Trust and Open as Chat", value: "trust", primary: true },
  ]);
  if (answer === null) return null;
  if (answer === "trust") await setFolderTrust(true);
  return planViews(wanted, useWorkspace.getState().trust, "terminal").views;
}

// An objective, when given, fills the form's objective box (a task handed over from a view).
export function openLauncher(count = 1, swarm = false, objective = ""): void {
  useUi.setState({ launcher: { count: Math.max(1, Math.min(MAX_PRESET, count)), swarm, objective } });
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

// The titles of the agent panes in the window (the names new agents must not repeat).
export function agentPaneTitles(): string[] {
  return (dockApi()?.panels ?? [])
    .filter((p) => p.api.component === "session" && (p.params as { kind?: unknown } | undefined)?.kind === "agent")
    .map((p) => String((p.params as { title?: unknown }).title ?? p.title ?? ""));
}

// Answers the ids of the panes opened.
export async function launchAgents(requests: LaunchRequest[], options: LaunchOptions = {}): Promise<string[]> {
  // The canvas's docking library comes right after the start; a launch asked before waits for it.
  if (!dockApi()) await loadRestOfWorkbench();
  await loadExtensions();
  const left = leaveOutDisabled(requests, (engine) => isDisabled(agentExtensionId(engine)), engineName);
  if (left.warning) notify("warning", left.warning);
  const kept = uniqueAgentNames(left.kept, agentPaneTitles(), engineName);
  if (!kept.length) return [];
  const views = await settleViews(kept);
  if (!views) return [];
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
  const panes = kept.map((request, i) => ({
    type: "session",
    title: paneTitle(request.name, request.role),
    params: sessionPaneParams({ ...request, view: views[i] }, worktrees.ids[i]),
    placement: "auto" as const,
  }));
  // One agent is arranged as any new session; several are tidied together once all are open.
  const together = options.tidy || panes.length > 1;
  const opened = together ? panes.map((pane) => openPaneNow(pane)) : [openSessionArranged(panes[0])];
  if (together) tidyLayout();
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
