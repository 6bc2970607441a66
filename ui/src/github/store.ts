// The GitHub connection as the page knows it, the device flow while it runs, and the overview of the
// repository the Source Control view shows.

import { create } from "zustand";
import { api } from "../api";
import type { DeviceCode, GithubConnection, GithubOverview } from "../api/github_types";
import { errorMessage } from "../bridge";
import { notify } from "../ui/notify";
import { githubFailureText } from "./model";

export interface GithubState {
  // Null until the first answer.
  connection: GithubConnection | null;
  // The code to type in on GitHub while the program waits for the user's yes or no.
  flow: (DeviceCode & { startedMs: number }) | null;
  // A start or a wait is running.
  connecting: boolean;
  // The overview of `overviewFor`: undefined while none was read, null when its remote is not on GitHub.
  overview: GithubOverview | null | undefined;
  overviewFor: string | null;
  overviewLoading: boolean;
  overviewError: string | null;
}

export const useGithub = create<GithubState>(() => ({
  connection: null,
  flow: null,
  connecting: false,
  overview: undefined,
  overviewFor: null,
  overviewLoading: false,
  overviewError: null,
}));

export async function refreshConnection(): Promise<GithubConnection | null> {
  try {
    const connection = await api.github.github_connection();
    useGithub.setState({ connection });
    return connection;
  } catch (error) {
    notify("error", `GitHub: ${errorMessage(error)}`);
    return null;
  }
}

// Starts the device flow and waits for the user's answer on GitHub; a cancel ends it quietly.
export async function connectGithub(): Promise<void> {
  if (useGithub.getState().connecting) return;
  useGithub.setState({ connecting: true, flow: null });
  try {
    const code = await api.github.github_connect_start();
    useGithub.setState({ flow: { ...code, startedMs: Date.now() } });
    notify("info", `Enter the code ${code.userCode} on GitHub to connect this copy.`, 60000);
    const connection = await api.github.github_connect_wait();
    useGithub.setState({ connection, overview: undefined, overviewFor: null });
    if (connection.login) notify("success", `Connected to GitHub as ${connection.login}`);
    else if (connection.problem) notify("warning", connection.problem);
  } catch (error) {
    const text = githubFailureText(errorMessage(error));
    if (text !== null) notify("error", text || "Connecting GitHub failed");
  } finally {
    useGithub.setState({ connecting: false, flow: null });
  }
}

export function cancelConnect(): void {
  void api.github.github_connect_cancel().catch(() => {});
}

export async function disconnectGithub(): Promise<void> {
  try {
    await api.github.github_disconnect();
  } catch (error) {
    notify("error", `GitHub: ${errorMessage(error)}`);
  }
  useGithub.setState({ overview: undefined, overviewFor: null, overviewError: null });
  await refreshConnection();
}

// Reads the overview of one repository; a later call for another repository wins.
export async function loadOverview(repoRoot: string): Promise<void> {
  useGithub.setState({ overviewFor: repoRoot, overviewLoading: true, overviewError: null });
  try {
    const overview = await api.github.github_overview({ repoRoot });
    if (useGithub.getState().overviewFor === repoRoot) useGithub.setState({ overview, overviewLoading: false });
  } catch (error) {
    if (useGithub.getState().overviewFor !== repoRoot) return;
    const text = githubFailureText(errorMessage(error)) ?? "";
    useGithub.setState({ overview: undefined, overviewLoading: false, overviewError: text });
  }
}

// After a change inside a repository's git folder: a repository that was not on GitHub (or whose
// overview could not be read) is asked again, so a remote added since shows without a manual refresh.
// One whose overview shows is left alone, so that each commit or staging does not ask GitHub.
export function overviewAfterGitChange(): void {
  const s = useGithub.getState();
  if (!s.connection?.connected || !s.overviewFor || s.overviewLoading) return;
  if (s.overview === null || s.overviewError !== null) void loadOverview(s.overviewFor);
}

export function openOnGithub(url: string): void {
  void api.shell.shell_open_external({ url }).catch((error: unknown) => notify("error", errorMessage(error)));
}
