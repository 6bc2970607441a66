// From the launcher's form to one launch request per agent: names, roles, the shared objective with
// who else is on the team, and the engines left out because they are switched off in Extensions.
import { fitToEngine, type EngineCapabilities } from "./launch_choices";
import { nameOfTitle, nextFreeName } from "./unique_names";

export const ROLE_SUGGESTIONS = ["Architect", "Implementation", "Research", "Review", "Tests", "Docs"];

export const PRESETS = [
  { id: "solo", label: "Solo", count: 1, detail: "One agent, focused workspace" },
  { id: "pair", label: "Pair", count: 2, detail: "Two agents side by side" },
  { id: "trio", label: "Trio", count: 3, detail: "Three agents in parallel" },
  { id: "workbench", label: "Workbench", count: 4, detail: "Four agents in a 2×2 grid" },
];

export const presetTitle = (p: { label: string; count: number }) => `Preset: ${p.label} (${p.count} ${p.count === 1 ? "agent" : "agents"})`;

export type Isolation = "worktree" | "shared";
export const ISOLATION_LABELS: Record<Isolation, string> = {
  worktree: "One git worktree per agent",
  shared: "Shared checkout",
};

export type AgentView = "chat" | "terminal";

// An engine as the detection describes it; what it can take narrows each request.
export type Engine = EngineCapabilities;

export interface Teammate {
  id: number;
  name: string;
  role: string;
  engine: string;
  model?: string | null;
  folder?: string | null;
}

export interface AgentSlot {
  engine: string;
  // A teammate launches as itself (its engine, name and role); null launches the engine.
  profileId: number | null;
  role: string;
  resume: boolean;
}

export interface LauncherForm {
  slots: AgentSlot[];
  mode: string | null;
  effort: string | null;
  model: string;
  isolation: Isolation;
  objective: string;
}

export interface LaunchRequest {
  engine: string;
  name: string;
  role: string | null;
  folder: string | null;
  task: string | null;
  mode: string | null;
  effort: string | null;
  model: string | null;
  conversation: string | null;
  fork: boolean;
  // Ask for a new worktree of its own for this agent.
  worktree: boolean;
  profile: number | null;
  view: AgentView;
  resume: boolean;
}

// "{names} {is or are} disabled in Extensions: not started."
export function disabledWarning(names: string[]): string | null {
  if (!names.length) return null;
  return `${names.join(", ")} ${names.length === 1 ? "is" : "are"} disabled in Extensions: not started.`;
}

// Splits the requests into those that start and the names of the engines switched off.
export function leaveOutDisabled<R extends { engine: string }>(
  requests: R[],
  disabled: (engine: string) => boolean,
  engineName: (engine: string) => string,
): { kept: R[]; warning: string | null } {
  const kept: R[] = [];
  const names: string[] = [];
  for (const request of requests) {
    if (!disabled(request.engine)) kept.push(request);
    else if (!names.includes(engineName(request.engine))) names.push(engineName(request.engine));
  }
  return { kept, warning: disabledWarning(names) };
}

export const paneTitle = (name: string, role: string | null | undefined) => (role ? `${name} · ${role}` : name);

// The message every agent gets first: the objective, then who is on the team and where they work.
export function teamMessage(objective: string, me: number, team: { name: string; role: string | null }[], isolation: Isolation): string {
  const text = objective.trim();
  if (team.length < 2) return text;
  const others = team.filter((_, i) => i !== me).map((m) => paneTitle(m.name, m.role));
  const self = paneTitle(team[me].name, team[me].role);
  const where =
    isolation === "worktree"
      ? "Each of you works in a git worktree of your own; your work is collected and integrated afterwards."
      : "You all change the same checkout, so keep to your own part and do not undo the others' changes.";
  return `${text}\n\nYou are ${self}, one of a team of ${team.length}. The others: ${others.join(", ")}. ${where}`;
}

// The launch requests of the form, in slot order. Engines of the same name get a running number.
// Each request carries only the mode, effort and model its engine can take.
export function buildLaunchRequests(
  form: LauncherForm,
  engines: Engine[],
  teammates: Teammate[],
  folder: string | null,
  view: (engine: string) => AgentView,
  // The titles of the agents already in the window.
  taken: Iterable<string> = [],
): LaunchRequest[] {
  const slots = form.slots.filter((slot) => slot.engine || slot.profileId !== null);
  const named = slots.map((slot) => {
    const mate = slot.profileId !== null ? teammates.find((t) => t.id === slot.profileId) : undefined;
    const engine = mate?.engine ?? slot.engine;
    const name = mate?.name ?? engines.find((e) => e.id === engine)?.name ?? engine;
    const role = slot.role.trim() || mate?.role?.trim() || null;
    return { slot, mate, engine, name, role };
  });
  // Engines of the same name get a running number, going on from the agents the window has.
  const used = new Set([...taken].map(nameOfTitle));
  for (const entry of named) {
    if (entry.mate) {
      used.add(entry.name);
      continue;
    }
    entry.name = nextFreeName(entry.name, used);
    used.add(entry.name);
  }
  const objective = form.objective.trim();
  const team = named.map((n) => ({ name: n.name, role: n.role }));
  return named.map((n, i) => ({
    engine: n.engine,
    name: n.name,
    role: n.role,
    folder,
    task: objective ? teamMessage(objective, i, team, form.isolation) : null,
    ...fitToEngine(
      engines.find((e) => e.id === n.engine),
      { mode: form.mode || null, effort: form.effort || null, model: form.model.trim() || n.mate?.model || null },
    ),
    conversation: null,
    fork: false,
    worktree: form.isolation === "worktree",
    profile: n.mate?.id ?? null,
    view: view(n.engine),
    resume: n.slot.resume,
  }));
}

// The session pane's parameters for one request (saved with the layout).
export function sessionPaneParams(request: LaunchRequest, worktreeId: string | null): Record<string, unknown> {
  return {
    kind: "agent",
    title: paneTitle(request.name, request.role),
    cwd: request.folder,
    shell: null,
    task: request.task,
    sessionId: null,
    agentId: request.engine,
    launch: true,
    resume: request.resume,
    profileId: request.profile,
    mode: request.mode,
    effort: request.effort,
    model: request.model,
    conversationId: request.conversation,
    fork: request.fork,
    worktreeId,
    view: request.view,
  };
}

// The arguments of agent_launch for a pane that starts its agent.
export function agentLaunchArgs(params: Record<string, unknown>, cols: number, rows: number): Record<string, unknown> {
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
  return {
    agentId: params.agentId,
    cwd: text(params.cwd),
    cols,
    rows,
    resume: params.resume === true,
    profileId: typeof params.profileId === "number" ? params.profileId : null,
    task: text(params.task),
    mode: text(params.mode),
    effort: text(params.effort),
    model: text(params.model),
    conversationId: text(params.conversationId),
    fork: params.fork === true,
    worktreeId: text(params.worktreeId),
  };
}
