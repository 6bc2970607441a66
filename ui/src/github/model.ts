// The GitHub part of the page without the page: texts of the connection, the Accounts menu's rows,
// and how GitHub's and git's failures are shown.

import type { GithubCheck, GithubConnection } from "../api/github_types";

const INVALID_INPUT = "invalid input: ";
const GIT_PREFIX = "git: ";

export const NOT_SET_UP = "Connecting GitHub is not set up in this copy";
export const ACCOUNT_WEB = "https://github.com";

// The text of a failed GitHub command as the user reads it, or null for a wait that was cancelled
// (which ends quietly).
export function githubFailureText(message: string): string | null {
  const text = message.startsWith(INVALID_INPUT) ? message.slice(INVALID_INPUT.length) : message;
  return text === "cancelled" ? null : text;
}

// A pull's or push's refusal without the error kind's word in front.
export function gitFailureText(message: string): string {
  return message.startsWith(GIT_PREFIX) ? message.slice(GIT_PREFIX.length) : message;
}

// "octocat (GitHub)"; a token GitHub did not put a name to still shows as an account.
export function accountLabel(connection: GithubConnection): string {
  return `${connection.login ?? "Unknown account"} (GitHub)`;
}

// The page of the connected account on GitHub.
export function accountPage(connection: GithubConnection): string {
  return connection.login ? `${ACCOUNT_WEB}/${encodeURIComponent(connection.login)}` : ACCOUNT_WEB;
}

export type GithubAccountRow =
  | { kind: "connected"; label: string; detail?: string; page: string }
  | { kind: "connect"; label: "Connect GitHub…" };

// What the Accounts menu shows of GitHub: the connected account, the offer to connect when the device
// flow is set up, or nothing.
export function githubAccountRow(connection: GithubConnection | null): GithubAccountRow | null {
  if (!connection) return null;
  if (connection.connected) {
    return { kind: "connected", label: accountLabel(connection), detail: connection.problem ?? undefined, page: accountPage(connection) };
  }
  return connection.configured ? { kind: "connect", label: "Connect GitHub…" } : null;
}

// "in_progress" → "in progress".
export function checkStateText(check: GithubCheck): string {
  return check.state.replace(/_/g, " ");
}

// The colour class of a run's state: passed, failed, running or other.
export function checkStateKind(check: GithubCheck): "ok" | "fail" | "running" | "other" {
  switch (check.state) {
    case "success":
      return "ok";
    case "failure":
    case "timed_out":
    case "startup_failure":
    case "action_required":
      return "fail";
    case "in_progress":
    case "queued":
    case "requested":
    case "waiting":
    case "pending":
      return "running";
    default:
      return "other";
  }
}

// Minutes and seconds left of a device code, for the waiting panel.
export function expiryText(secondsLeft: number): string {
  const left = Math.max(0, Math.floor(secondsLeft));
  const minutes = Math.floor(left / 60);
  const seconds = left % 60;
  return `${minutes}:${String(seconds).padStart(2, "0")}`;
}
