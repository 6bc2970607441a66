import { describe, expect, it } from "vitest";
import { groupKey, groupSessions, sortProjects, type RecentProject } from "./grouping";

const project = (path: string, lastOpenedMs: number, pinned = false): RecentProject => ({
  path,
  name: path.split("/").pop()!,
  lastOpenedMs,
  pinned,
});

describe("sortProjects", () => {
  it("puts open roots first, then pinned, then recent, then by name", () => {
    const list = [project("/p/old", 1), project("/p/pinned", 2, true), project("/p/open", 3), project("/p/b", 9), project("/p/a", 9)];
    expect(sortProjects(list, ["/p/open"]).map((p) => p.path)).toEqual(["/p/open", "/p/pinned", "/p/a", "/p/b", "/p/old"]);
  });
});

describe("groupSessions", () => {
  it("gives each session to the longest project holding it, agents before terminals, then by id", () => {
    const projects = [project("/w", 1), project("/w/app", 2)];
    const sessions = [
      { id: 4, kind: "shell" as const, cwd: "/w/app/src" },
      { id: 2, kind: "agent" as const, cwd: "/w/app" },
      { id: 1, kind: "shell" as const, cwd: "/w/lib" },
      { id: 3, kind: "shell" as const, cwd: "/w-other" },
      { id: 5, kind: "agent" as const, cwd: "/tmp" },
    ];
    const { byProject, elsewhere } = groupSessions(projects, sessions);
    expect(byProject.get("/w/app")!.map((s) => s.id)).toEqual([2, 4]);
    expect(byProject.get("/w")!.map((s) => s.id)).toEqual([1]);
    expect(elsewhere.map((s) => s.id)).toEqual([5, 3]);
  });

  it("keys groups by normalised path", () => {
    expect(groupKey("/w/app/")).toBe("/w/app");
    expect(groupKey(null)).toBe("elsewhere");
  });
});
