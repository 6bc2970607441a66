import { describe, expect, it } from "vitest";
import { LAUNCH_CANCELLED, makeWorktrees, type WorktreeCreateArgs } from "./worktrees";

const conflict = { kind: "Conflict", message: "the folder has uncommitted changes; start anyway?" };

function fakeCreate(failures: unknown[] = []) {
  const calls: WorktreeCreateArgs[] = [];
  let n = 0;
  const create = async (args: WorktreeCreateArgs) => {
    calls.push(args);
    const failure = failures.shift();
    if (failure) throw failure;
    n += 1;
    return { id: `w${n}`, missionId: args.missionId ?? "m1", path: `/wt/${n}`, branch: `b${n}` };
  };
  return { calls, create };
}

const requests = [
  { name: "Claude Code", worktree: true },
  { name: "Bash helper", worktree: false },
  { name: "Codex CLI", worktree: true },
];

describe("makeWorktrees", () => {
  it("starts one mission and puts every later agent into it", async () => {
    const { calls, create } = fakeCreate();
    const outcome = await makeWorktrees(requests, "Ship it", create, async () => true);
    expect(outcome).toEqual({ ok: true, ids: ["w1", null, "w2"] });
    expect(calls).toEqual([
      { missionId: null, owner: "Claude Code", objective: "Ship it", allowUncommitted: false },
      { missionId: "m1", owner: "Codex CLI", objective: "Ship it", allowUncommitted: false },
    ]);
  });

  it("asks once about uncommitted changes, then allows them for the rest of the launch", async () => {
    const { calls, create } = fakeCreate([conflict]);
    const asked: string[] = [];
    const outcome = await makeWorktrees(requests, null, create, async (message) => (asked.push(message), true));
    expect(outcome).toEqual({ ok: true, ids: ["w1", null, "w2"] });
    expect(asked).toEqual([conflict.message]);
    expect(calls.map((c) => c.allowUncommitted)).toEqual([false, true, true]);
  });

  it("cancels the launch when the user declines", async () => {
    const { calls, create } = fakeCreate([conflict]);
    expect(await makeWorktrees(requests, null, create, async () => false)).toEqual({ ok: false, message: LAUNCH_CANCELLED });
    expect(LAUNCH_CANCELLED).toBe("Launch cancelled.");
    expect(calls).toHaveLength(1);
  });

  it("stops at any other failure and names the agent", async () => {
    const { create } = fakeCreate([{ kind: "InvalidInput", message: "the open folder is not a git repository" }]);
    expect(await makeWorktrees(requests, null, create, async () => true)).toEqual({
      ok: false,
      message: "Could not create a worktree for Claude Code: the open folder is not a git repository",
    });
  });

  it("makes none for a shared checkout", async () => {
    const { calls, create } = fakeCreate();
    const outcome = await makeWorktrees([{ name: "a", worktree: false }], null, create, async () => true);
    expect(outcome).toEqual({ ok: true, ids: [null] });
    expect(calls).toEqual([]);
  });
});
