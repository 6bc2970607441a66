// The Workspaces view's order: the open workspace's roots first, then pinned projects, then by last
// opening, then by name; each session goes under the project with the longest path holding its folder.
import { isUnder } from "../common/paths";

export interface RecentProject {
  path: string;
  name: string;
  lastOpenedMs: number;
  pinned: boolean;
}

export interface SessionLike {
  id: number;
  kind: "agent" | "shell";
  cwd: string;
}

export function sortProjects(projects: RecentProject[], openRoots: string[]): RecentProject[] {
  const rank = (p: RecentProject) => {
    const open = openRoots.indexOf(p.path);
    return open >= 0 ? open : openRoots.length;
  };
  return [...projects].sort(
    (a, b) =>
      rank(a) - rank(b) ||
      Number(b.pinned) - Number(a.pinned) ||
      b.lastOpenedMs - a.lastOpenedMs ||
      a.name.localeCompare(b.name),
  );
}

export function groupSessions<S extends SessionLike>(projects: RecentProject[], sessions: S[]): { byProject: Map<string, S[]>; elsewhere: S[] } {
  const byProject = new Map<string, S[]>();
  const elsewhere: S[] = [];
  for (const project of projects) byProject.set(project.path, []);
  for (const session of sessions) {
    let best: string | null = null;
    for (const project of projects) {
      if (isUnder(session.cwd, project.path) && (!best || project.path.length > best.length)) best = project.path;
    }
    (best ? byProject.get(best)! : elsewhere).push(session);
  }
  const order = (a: S, b: S) => (a.kind === b.kind ? a.id - b.id : a.kind === "agent" ? -1 : 1);
  for (const list of byProject.values()) list.sort(order);
  elsewhere.sort(order);
  return { byProject, elsewhere };
}

// The group key kept in the collapsed list: the project's path without a trailing slash, or "elsewhere".
export function groupKey(path: string | null): string {
  if (path === null) return "elsewhere";
  return path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path;
}
