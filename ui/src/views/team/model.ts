// The roster's records as the back end answers them, and the checks a teammate passes before it is
// saved. The checks repeat the back end's own so the editor can say what is wrong while the user
// types; the back end still decides, and its refusal is shown under the field it concerns.

import type { AgentRun, Teammate, TeammateInput } from "../../api";

export type { AgentRun, Teammate };

export interface TeammateForm {
  name: string;
  role: string;
  engine: string;
  brief: string;
  folder: string;
  model: string;
}

export type TeammateField = keyof TeammateForm;
export type FieldErrors = Partial<Record<TeammateField, string>>;

// What the editor knows of an engine from its detection record.
export interface EngineInfo {
  id: string;
  name: string;
  installed: boolean;
  acceptsPrompt: boolean;
  acceptsBriefFlag: boolean;
  acceptsModel: boolean;
}

export const ROLE_SUGGESTIONS = ["Architect", "Implementation", "Research", "Review", "Tests", "Docs"];
export const NAME_LIMIT = 40;
export const ROLE_LIMIT = 60;
export const BRIEF_LIMIT = 12000;
export const FOLDER_LIMIT = 240;

export const EMPTY_FORM: TeammateForm = { name: "", role: "", engine: "", brief: "", folder: "", model: "" };

export function formOf(t: Teammate): TeammateForm {
  return { name: t.name, role: t.role, engine: t.engine, brief: t.brief, folder: t.folder, model: t.model };
}

// Characters as the back end counts them: Unicode scalar values, not UTF-16 units.
const charCount = (text: string) => [...text].length;

const isLineControl = (code: number) => code < 0x20 || (code >= 0x7f && code <= 0x9f);

export type Checked = { ok: true; value: string } | { ok: false; message: string };

export function checkOneLine(label: string, text: string, limit: number, required: boolean): Checked {
  const trimmed = text.trim();
  if (!trimmed && required) return { ok: false, message: `${label} is required` };
  if (charCount(trimmed) > limit) return { ok: false, message: `${label} is longer than ${limit} characters` };
  for (const ch of trimmed) {
    if (isLineControl(ch.codePointAt(0)!)) return { ok: false, message: `${label} must be a single line without control characters` };
  }
  return { ok: true, value: trimmed };
}

const FORBIDDEN_IN_FOLDER = new Set(["<", ">", '"', "|", "?", "*"]);

export function checkTeammateFolder(text: string): Checked {
  const trimmed = text.trim();
  if (!trimmed) return { ok: true, value: "" };
  const slashed = trimmed.replaceAll("\\", "/");
  if (slashed.startsWith("/") || slashed.includes(":")) {
    return { ok: false, message: `the folder must be relative to the workspace root: ${text}` };
  }
  const kept: string[] = [];
  for (const raw of slashed.split("/")) {
    const piece = raw.trim();
    if (!piece || piece === ".") continue;
    if (piece === "..") return { ok: false, message: `the folder must stay inside the workspace: ${text}` };
    for (const ch of piece) {
      if (isLineControl(ch.codePointAt(0)!) || FORBIDDEN_IN_FOLDER.has(ch)) return { ok: false, message: `not a valid folder name: ${piece}` };
    }
    kept.push(piece);
  }
  const joined = kept.join("/");
  if (charCount(joined) > FOLDER_LIMIT) return { ok: false, message: "the folder path is too long" };
  return { ok: true, value: joined };
}

// The model names the back end passes to an engine's model flag: an ASCII letter or digit first,
// then letters, digits and - . / : @ _, at most 80 characters.
export function isModelName(text: string): boolean {
  return /^[A-Za-z0-9][A-Za-z0-9\-./:@_]{0,79}$/.test(text);
}

export function briefProblem(brief: string, engine: EngineInfo | undefined): string | null {
  const cleaned = brief.replaceAll("\r\n", "\n").trim();
  if (charCount(cleaned) > BRIEF_LIMIT) return `the brief is longer than ${BRIEF_LIMIT} characters`;
  for (const ch of cleaned) {
    const code = ch.codePointAt(0)!;
    if (code !== 0x09 && code !== 0x0a && isLineControl(code)) return "the brief contains control characters";
  }
  if (cleaned && engine && !engine.acceptsBriefFlag && !engine.acceptsPrompt) {
    return `${engine.name} has no documented way to receive a brief from ZOLT; leave the brief empty for this engine`;
  }
  return null;
}

// Every field's problem at once, so the editor can show each under its field. The engine's model
// flag depends on the installed version, so only the form of a model name is checked here.
export function checkTeammate(form: TeammateForm, engines: EngineInfo[]): FieldErrors {
  const errors: FieldErrors = {};
  const name = checkOneLine("The name", form.name, NAME_LIMIT, true);
  if (!name.ok) errors.name = name.message;
  const role = checkOneLine("The role", form.role, ROLE_LIMIT, false);
  if (!role.ok) errors.role = role.message;
  const engine = engines.find((e) => e.id === form.engine.trim());
  if (!form.engine.trim()) errors.engine = "Choose the engine this teammate runs on";
  else if (!engine) errors.engine = `unknown engine: ${form.engine}`;
  const brief = briefProblem(form.brief, engine);
  if (brief) errors.brief = brief;
  const model = form.model.trim();
  if (model && !isModelName(model)) errors.model = `not a model name: ${model}`;
  const folder = checkTeammateFolder(form.folder);
  if (!folder.ok) errors.folder = folder.message;
  return errors;
}

// Which field a refusal of `roster_save` is about, read from its message.
export function fieldOfError(message: string): TeammateField | null {
  const text = message.replace(/^invalid input: /, "").replace(/^already exists: /, "");
  if (text.startsWith("The name") || text.startsWith("a teammate named")) return "name";
  if (text.startsWith("The role")) return "role";
  if (text.startsWith("unknown engine")) return "engine";
  if (text.startsWith("the brief") || text.includes("receive a brief")) return "brief";
  if (text.includes("model")) return "model";
  if (text.includes("folder")) return "folder";
  return null;
}

// The argument `teammate` of `roster_save`.
export function teammateInput(id: number | null, form: TeammateForm): TeammateInput {
  return { id, ...form };
}

// A starting folder picked in the file dialog, as the relative folder the roster keeps; null when it
// lies outside every root of the open workspace.
export function folderInWorkspace(roots: string[], picked: string): string | null {
  const trimmed = (p: string) => (p.length > 1 && p.endsWith("/") ? p.slice(0, -1) : p);
  const path = trimmed(picked);
  let best: string | null = null;
  for (const root of roots.map(trimmed)) {
    const inside = path === root || path.startsWith(root === "/" ? "/" : root + "/");
    if (inside && (best === null || root.length > best.length)) best = root;
  }
  if (best === null) return null;
  if (path === best) return "";
  return path.slice(best === "/" ? 1 : best.length + 1);
}

export function describeTeammate(t: Teammate, engines: EngineInfo[]): string {
  const engine = engines.find((e) => e.id === t.engine)?.name ?? t.engine;
  const parts = [t.role || null, engine, t.model || null, t.folder ? `in ${t.folder}` : null];
  return parts.filter(Boolean).join(" · ");
}

export function formatDuration(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ${s % 60}s`;
  const h = Math.floor(m / 60);
  return `${h}h ${m % 60}m`;
}

// One line about how a run went: still running, or how and when it ended.
export function runOutcome(run: AgentRun, nowMs: number): string {
  if (run.endedMs === null) return `running for ${formatDuration(nowMs - run.startedMs)}`;
  const took = formatDuration(run.endedMs - run.startedMs);
  const how = run.exitCode !== null ? `exit code ${run.exitCode}` : run.endReason ?? "ended";
  const reason = run.exitCode !== null && run.endReason && run.endReason !== "exited" ? ` (${run.endReason})` : "";
  return `${how}${reason} after ${took}`;
}

export function runCountText(t: Teammate): string {
  if (t.runCount === 0) return "never launched";
  return `${t.runCount} run${t.runCount === 1 ? "" : "s"}`;
}
