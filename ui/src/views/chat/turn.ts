// What the next turn of a Codex chat runs with, as the back end keeps it in the session's info under
// "turn": each Codex turn is a program start of its own, so a change of model, mode or effort shows
// here before the turn that uses it.

export interface CodexTurn {
  effort: string | null;
  model: string | null;
  planMode: boolean;
  sandbox: string | null;
}

const textOrNull = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);

export function turnOf(info: unknown): CodexTurn | null {
  const turn = info && typeof info === "object" ? (info as { turn?: unknown }).turn : null;
  if (!turn || typeof turn !== "object") return null;
  const t = turn as Record<string, unknown>;
  return { effort: textOrNull(t.effort), model: textOrNull(t.model), planMode: t.planMode === true, sandbox: textOrNull(t.sandbox) };
}

// The sandbox each mode gives a Codex turn when detection has not said (the catalogue's own choice).
const DEFAULT_SANDBOXES: Record<string, string> = { manual: "read-only", editAuto: "workspace-write", plan: "read-only", auto: "workspace-write" };

function sandboxOf(mode: string, modeArgs: Record<string, string[]> | null | undefined): string | null {
  const args = modeArgs?.[mode];
  if (!args) return DEFAULT_SANDBOXES[mode] ?? null;
  const arg = args.find((a) => a.startsWith("--sandbox="));
  return arg ? arg.slice("--sandbox=".length) : null;
}

const fits = (mode: string, turn: CodexTurn, modeArgs: Record<string, string[]> | null | undefined) =>
  sandboxOf(mode, modeArgs) === turn.sandbox && (mode === "plan") === turn.planMode;

// The mode the turn's settings stand for. Two modes may give the same settings, so the one the pane
// asked for is kept while it still fits; otherwise the first that fits, or "" (the engine default)
// when none does.
export function turnMode(turn: CodexTurn, asked: string, modes: string[], modeArgs?: Record<string, string[]> | null): string {
  if (!turn.sandbox && !turn.planMode) return "";
  if (asked && fits(asked, turn, modeArgs)) return asked;
  return modes.find((m) => fits(m, turn, modeArgs)) ?? "";
}

// The header's line for the next turn: "Next turn: gpt-5, high effort, Plan".
export function turnSummary(turn: CodexTurn, modeLabel: string): string {
  const parts = [turn.model ?? "default model", `${turn.effort ?? "default"} effort`];
  if (modeLabel) parts.push(modeLabel);
  return `Next turn: ${parts.join(", ")}`;
}
