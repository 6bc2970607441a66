// @vitest-environment jsdom
import { act } from "react";
import { expect, test, vi } from "vitest";

// The worktrees are listed at once; the missions (which may first put a review worktree right) are
// held until the test lets them go.
const held = vi.hoisted(() => ({ missions: null as ((value: unknown) => void) | null }));
vi.mock("../../api", () => ({
  api: {
    worktree: {
      worktree_list: async () => [
        {
          id: "wt1",
          repoRoot: "/repo",
          path: "/data/wt1",
          branch: "zolt/ann",
          baseCommit: "abc",
          owner: "Ann",
          sessionId: null,
          missionId: "m1",
          state: "active",
          snapshotCommit: null,
          createdMs: 1,
          updatedMs: 1,
          present: true,
          head: "abc",
          changes: [],
          commitsAhead: 0,
        },
      ],
      worktree_missions: () => new Promise((resolve) => (held.missions = resolve)),
    },
  },
}));

import { rootForEachTest } from "../../testing/react_root";
import { useWorkspace } from "../../workspace/store";
import type { PaneProps } from "../../layout/registry";
import { ReviewPane } from "./ReviewPane";

const page = rootForEachTest();
const settle = async () => {
  for (let i = 0; i < 20; i++) await act(async () => await Promise.resolve());
};

test("the worktrees show as soon as they are listed, before the missions answer", async () => {
  useWorkspace.setState({ roots: ["/repo"] });
  const props = { active: true } as unknown as PaneProps;
  act(() => page.root.render(<ReviewPane {...props} />));
  await settle();
  expect(page.host.textContent).not.toContain("Reading the worktrees…");
  expect(page.host.querySelector('[data-worktree="wt1"]')).not.toBeNull();
  expect(page.host.querySelector("[data-missions-pending]")).not.toBeNull();

  held.missions?.([]);
  await settle();
  expect(page.host.querySelector("[data-missions-pending]")).toBeNull();
  expect(page.host.querySelector('[data-worktree="wt1"]')).not.toBeNull();
});
