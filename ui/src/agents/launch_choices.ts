// What the launcher may offer for the engines its slots use: the permission modes and reasoning
// efforts each engine's catalogue record has, less those its installed version cannot take (the flag
// check of the detection, with its reason), and whether it takes a model at all. An engine without
// modes or efforts starts with its own defaults instead of failing at launch.

export interface FlagCheckSummary {
  error?: string | null;
  modesUnavailable?: Record<string, string>;
  effortsUnavailable?: Record<string, string>;
}

// The part of a detection record the launcher's choices rest on.
export interface EngineCapabilities {
  id: string;
  name: string;
  acceptsModel?: boolean;
  modeArgs?: Record<string, string[]> | null;
  // The request for a plan put before the task of an engine whose plan mode has no option of its own.
  planNote?: string | null;
  effortArgs?: Record<string, string[]> | null;
  flagCheck?: FlagCheckSummary | null;
}

export const MODE_LABELS: [string, string][] = [
  ["manual", "Ask before acting"],
  ["editAuto", "Accept edits"],
  ["plan", "Plan only"],
  ["auto", "Full auto"],
];

export const EFFORT_LABELS: [string, string][] = [
  ["low", "Low"],
  ["medium", "Medium"],
  ["high", "High"],
  ["xhigh", "Extra high"],
  ["max", "Max"],
];

export interface Choice {
  value: string;
  label: string;
  // Why some engine of the launch cannot use it ("{engine}: {reason}"); empty when it is offered.
  unavailable: string[];
}

export interface Choices {
  // Listed in the menu after "Engine default"; those with reasons are shown but cannot be chosen.
  choices: Choice[];
  // Engines that take none of these and start with their own default, said once each.
  notes: string[];
}

type Kind = "mode" | "effort";

const ALL_MODES = Object.fromEntries(MODE_LABELS.map(([value]) => [value, []]));
const ALL_EFFORTS = Object.fromEntries(EFFORT_LABELS.map(([value]) => [value, []]));

// The engine's arguments by value; null when it has none. A record that does not say (no detection
// yet) rules nothing out: the back end's check still decides.
function argsOf(engine: EngineCapabilities, kind: Kind): Record<string, string[]> | null {
  const args = kind === "mode" ? engine.modeArgs : engine.effortArgs;
  if (args === undefined) return kind === "mode" ? ALL_MODES : ALL_EFFORTS;
  return args;
}

// A flag check that could not read the help leaves the catalogue to decide (nothing is unavailable).
function unavailableOf(engine: EngineCapabilities, kind: Kind): Record<string, string> {
  const check = engine.flagCheck;
  if (!check || check.error) return {};
  return (kind === "mode" ? check.modesUnavailable : check.effortsUnavailable) ?? {};
}

const noneNote = (engine: EngineCapabilities, kind: Kind) =>
  kind === "mode"
    ? `${engine.name} has no permission modes ZOLT can set: it starts in its own default mode.`
    : `${engine.name} has no reasoning-effort setting ZOLT can pass: it starts with its own default.`;

// Whether the engine can be started with this mode or effort.
export function engineTakes(engine: EngineCapabilities | undefined, kind: Kind, value: string): boolean {
  if (!engine) return true;
  const args = argsOf(engine, kind);
  if (!args || !(value in args)) return false;
  return !(value in unavailableOf(engine, kind));
}

const labelOf = (value: string) => MODE_LABELS.find(([v]) => v === value)?.[1] ?? value;
const named = (labels: string[]) => (labels.length > 1 ? `${labels.slice(0, -1).join(", ")} and ${labels[labels.length - 1]}` : labels[0]);

// Modes the installed version starts with the same options, said where they are chosen: they cannot
// differ there (Codex CLI has no plan option; its plan mode is its read-only mode asked for a plan).
export function alikeModeNotes(engines: EngineCapabilities[]): string[] {
  const notes: string[] = [];
  for (const engine of engines) {
    const args = engine.modeArgs;
    if (!args) continue;
    const groups = new Map<string, string[]>();
    for (const [value] of MODE_LABELS) {
      if (!(value in args) || value in unavailableOf(engine, "mode")) continue;
      const key = JSON.stringify(args[value]);
      groups.set(key, [...(groups.get(key) ?? []), value]);
    }
    for (const modes of groups.values()) {
      if (modes.length < 2) continue;
      const others = modes.filter((m) => m !== "plan");
      if (modes.includes("plan") && engine.planNote) {
        notes.push(`${engine.name} has no plan option: ${labelOf("plan")} starts it as ${named(others.map(labelOf))} does, and puts a request for a plan before the task.`);
        if (others.length < 2) continue;
      }
      notes.push(`${engine.name} starts ${named(others.map(labelOf))} alike: its installed version has no options that tell them apart.`);
    }
  }
  return notes;
}

function choicesFor(engines: EngineCapabilities[], kind: Kind): Choices {
  const labels = kind === "mode" ? MODE_LABELS : EFFORT_LABELS;
  const withArgs = engines.filter((e) => argsOf(e, kind));
  const notes = engines.filter((e) => !argsOf(e, kind)).map((e) => noneNote(e, kind));
  if (kind === "mode") notes.push(...alikeModeNotes(engines));
  // Before any engine is chosen nothing is ruled out yet.
  if (!engines.length) return { choices: labels.map(([value, label]) => ({ value, label, unavailable: [] })), notes };
  const choices: Choice[] = [];
  for (const [value, label] of labels) {
    const having = withArgs.filter((e) => value in (argsOf(e, kind) ?? {}));
    if (!having.length) continue;
    const unavailable = having.flatMap((e) => {
      const reason = unavailableOf(e, kind)[value];
      return reason ? [`${e.name}: ${reason}`] : [];
    });
    choices.push({ value, label, unavailable });
  }
  return { choices, notes };
}

// One sentence per reason: the choices it rules out, named together ("A, B and C are unavailable: why.").
export function unavailableNotes(choices: Choices, prefix = ""): string[] {
  const byReason = new Map<string, string[]>();
  for (const choice of choices.choices) {
    for (const why of choice.unavailable) byReason.set(why, [...(byReason.get(why) ?? []), `${prefix}${choice.label}`]);
  }
  return [...byReason].map(([why, labels]) => {
    const names = labels.length > 1 ? `${labels.slice(0, -1).join(", ")} and ${labels[labels.length - 1]}` : labels[0];
    return `${names} ${labels.length > 1 ? "are" : "is"} unavailable: ${why}.`;
  });
}

// The distinct engines of the launch, in slot order.
export function launchEngines(ids: string[], detections: EngineCapabilities[]): EngineCapabilities[] {
  const seen = new Set<string>();
  const out: EngineCapabilities[] = [];
  for (const id of ids) {
    if (!id || seen.has(id)) continue;
    seen.add(id);
    out.push(detections.find((d) => d.id === id) ?? { id, name: id });
  }
  return out;
}

export const modeChoices = (engines: EngineCapabilities[]) => choicesFor(engines, "mode");
export const effortChoices = (engines: EngineCapabilities[]) => choicesFor(engines, "effort");

// The chosen value while it can still be chosen, else the engine default ("").
export function keptChoice(value: string, choices: Choices): string {
  if (!value) return "";
  const found = choices.choices.find((c) => c.value === value);
  return found && !found.unavailable.length ? value : "";
}

// The engines of the launch that take no model from ZOLT, as a sentence each.
export function modelNotes(engines: EngineCapabilities[]): string[] {
  return engines.filter((e) => e.acceptsModel === false).map((e) => `${e.name} has no documented model flag: it starts with its own model.`);
}

// The mode, effort and model one engine is started with: what the form asks, less what the engine
// cannot take.
export function fitToEngine(
  engine: EngineCapabilities | undefined,
  asked: { mode: string | null; effort: string | null; model: string | null },
): { mode: string | null; effort: string | null; model: string | null } {
  return {
    mode: asked.mode && engineTakes(engine, "mode", asked.mode) ? asked.mode : null,
    effort: asked.effort && engineTakes(engine, "effort", asked.effort) ? asked.effort : null,
    model: asked.model && engine?.acceptsModel !== false ? asked.model : null,
  };
}
