import { beforeEach, describe, expect, it, vi } from "vitest";

const asked = vi.hoisted(() => ({ overviews: [] as string[] }));
vi.mock("../api", () => ({
  api: {
    github: {
      github_overview: async ({ repoRoot }: { repoRoot: string }) => {
        asked.overviews.push(repoRoot);
        return { owner: "o", repo: "r", url: "https://github.com/o/r", pulls: [], issues: [], checks: [] };
      },
    },
  },
}));

import { overviewAfterGitChange, useGithub } from "./store";

const connected = { configured: true, connected: true, login: "me", problem: null };

describe("the GitHub overview after a git change", () => {
  beforeEach(() => {
    asked.overviews.length = 0;
  });

  it.each([
    ["a repository shown as not on GitHub is asked again", { overview: null, overviewError: null }, ["/repo"]],
    ["one whose overview failed is asked again", { overview: undefined, overviewError: "rate limited" }, ["/repo"]],
    ["one whose overview shows is left alone", { overview: { owner: "o" } as never, overviewError: null }, []],
  ])("%s", (_what, state, expected) => {
    useGithub.setState({ connection: connected, overviewFor: "/repo", overviewLoading: false, ...state });
    overviewAfterGitChange();
    expect(asked.overviews).toEqual(expected);
  });

  it("asks nothing while not connected", () => {
    useGithub.setState({ connection: { ...connected, connected: false }, overviewFor: "/repo", overview: null, overviewError: null });
    overviewAfterGitChange();
    expect(asked.overviews).toEqual([]);
  });
});
