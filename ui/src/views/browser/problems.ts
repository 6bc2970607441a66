// A Browser pane's page problems: what its page log reports (console errors and warnings, uncaught
// exceptions, failed requests), kept per page. A new page (a new document or a new view) starts a
// new list. Pure, so the records' shapes can be checked without a window.

import type { PreviewEvent } from "../../api/browser_types";

export type ProblemKind = "console" | "exception" | "network" | "log";
export type ProblemLevel = "error" | "warning";

export interface Problem {
  kind: ProblemKind;
  level: ProblemLevel;
  text: string;
  // "address:line:column" (1-based), or "" when the page gave none.
  where: string;
}

export interface PageProblems {
  // The page log's session (a new view starts a new one).
  session: string | null;
  // The address of the document the problems belong to.
  url: string | null;
  items: Problem[];
  // Records the back end left out (too many in one second).
  dropped: number;
}

// A page that reports thousands of errors keeps its newest ones.
export const MAX_PROBLEMS = 500;

export const EMPTY_PROBLEMS: PageProblems = { session: null, url: null, items: [], dropped: 0 };

const str = (value: unknown): string => (typeof value === "string" ? value : "");
const num = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const obj = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

// Line and column arrive 0-based, as DevTools gives them.
function where(url: unknown, line: unknown, column: unknown): string {
  const address = str(url);
  if (!address) return "";
  const l = num(line);
  const c = num(column);
  if (l === null) return address;
  return c === null ? `${address}:${l + 1}` : `${address}:${l + 1}:${c + 1}`;
}

function consoleProblem(params: Record<string, unknown>): Problem | null {
  const type = str(params.type);
  const level: ProblemLevel | null = type === "error" || type === "assert" ? "error" : type === "warning" ? "warning" : null;
  if (!level) return null;
  const args = Array.isArray(params.args) ? params.args : [];
  const text = args
    .map((a) => {
      const arg = obj(a);
      if (typeof arg.value === "string") return arg.value;
      if (arg.value !== undefined) return JSON.stringify(arg.value);
      return str(arg.description);
    })
    .join(" ");
  const frames = obj(params.stackTrace).callFrames;
  const frame = obj(Array.isArray(frames) ? frames[0] : null);
  return { kind: "console", level, text, where: where(frame.url, frame.lineNumber, frame.columnNumber) };
}

function exceptionProblem(params: Record<string, unknown>): Problem {
  const details = obj(params.exceptionDetails);
  const heading = str(details.text) || "Uncaught";
  const description = str(obj(details.exception).description);
  return {
    kind: "exception",
    level: "error",
    text: description ? `${heading}: ${description}` : heading,
    where: where(details.url, details.lineNumber, details.columnNumber),
  };
}

function logProblem(params: Record<string, unknown>): Problem | null {
  const entry = obj(params.entry);
  const level = str(entry.level);
  if (level !== "error" && level !== "warning") return null;
  return { kind: "log", level, text: str(entry.text), where: where(entry.url, entry.lineNumber, null) };
}

// "GET https://host/x -> 404 Not Found", "-> net::ERR…" or "-> no answer"; a CORS refusal says so.
function requestProblem(params: Record<string, unknown>): Problem {
  const method = str(params.method) || "GET";
  const status = num(params.status);
  let outcome: string;
  if (status !== null && status >= 0) outcome = `${status} ${str(params.statusText)}`.trim();
  else if (typeof params.errorText === "string" && params.errorText) outcome = params.errorText;
  else outcome = "no answer";
  const cors = typeof params.corsError === "string" ? ` (CORS: ${params.corsError})` : "";
  return { kind: "network", level: "error", text: `${method} ${str(params.url)} -> ${outcome}${cors}`, where: "" };
}

function withProblem(state: PageProblems, problem: Problem | null): PageProblems {
  if (!problem) return state;
  const items = [...state.items, problem];
  return { ...state, items: items.length > MAX_PROBLEMS ? items.slice(items.length - MAX_PROBLEMS) : items };
}

// Applies one page-log record; records of other methods change nothing.
export function applyRecord(state: PageProblems, record: PreviewEvent): PageProblems {
  const params = obj(record.params);
  switch (record.method) {
    case "zolt.attached":
      return record.session === state.session ? state : { ...EMPTY_PROBLEMS, session: record.session };
    case "zolt.document":
      return { ...EMPTY_PROBLEMS, session: record.session ?? state.session, url: typeof params.url === "string" ? params.url : null };
    case "zolt.dropped": {
      const count = num(params.count);
      return count && count > 0 ? { ...state, dropped: state.dropped + count } : state;
    }
    case "Runtime.consoleAPICalled":
      return withProblem(state, consoleProblem(params));
    case "Runtime.exceptionThrown":
      return withProblem(state, exceptionProblem(params));
    case "Log.entryAdded":
      return withProblem(state, logProblem(params));
    case "zolt.requestFailed":
      return withProblem(state, requestProblem(params));
    default:
      return state;
  }
}

export function countByLevel(items: Problem[]): { errors: number; warnings: number } {
  let errors = 0;
  for (const item of items) if (item.level === "error") errors++;
  return { errors, warnings: items.length - errors };
}

// The message an agent gets: what the page at `url` reports, and what to do about it.
export function problemsMessage(url: string, problems: PageProblems): string {
  const lines = problems.items.slice(-50).map((p) => {
    const label = p.kind === "network" ? "failed request" : p.kind === "exception" ? "uncaught exception" : `console ${p.level}`;
    return `- ${label}: ${p.text}${p.where ? ` (at ${p.where})` : ""}`;
  });
  const more = problems.items.length > 50 ? `\n(${problems.items.length - 50} earlier problems left out.)` : "";
  const dropped = problems.dropped ? `\n(The page reported ${problems.dropped} more that were not recorded.)` : "";
  return `The page ${url || "in the Browser pane"} reports these problems:\n${lines.join("\n")}${more}${dropped}\nPlease find their causes and fix them.`;
}
