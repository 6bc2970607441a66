import { beforeEach, describe, expect, it, vi } from "vitest";

// The command wrappers, the questions and notices, and the store's reloads, as the actions reach them.
const calls: { name: string; args: unknown }[] = [];
const refusals = new Map<string, unknown[]>();
const answers: boolean[] = [];
const notices: [string, string][] = [];
const reloads: string[] = [];

function command(name: string) {
  return async (args: unknown) => {
    calls.push({ name, args });
    const queued = refusals.get(name);
    if (queued?.length) throw queued.shift();
    return null;
  };
}

vi.mock("../../api", () => ({
  api: {
    kestravo: Object.fromEntries(
      ["kestravo_approve", "kestravo_replan", "kestravo_set_plan", "kestravo_cancel", "kestravo_resume", "kestravo_delete"].map((n) => [n, command(n)]),
    ),
  },
}));
vi.mock("../../ui/notify", () => ({
  confirm: async () => answers.shift() ?? false,
  notify: (kind: string, text: string) => notices.push([kind, text]),
}));
vi.mock("./store", () => ({
  missionChanged: (id: string) => reloads.push(`view:${id}`),
  loadList: async () => reloads.push("list"),
}));

const { approveMission, cancelMission, deleteMission, replanMission } = await import("./actions");

const UNCOMMITTED = {
  kind: "Conflict",
  message:
    "Your checkout has 2 uncommitted changes. Worktrees start from the last commit (HEAD); your changes stay in your checkout and are not seen by the agents. Confirm to go on; ZOLTMIRVA never stashes or commits them for you.",
};

const mission = (state: string) => ({ id: "om12345678", objective: "Ship it", state }) as never;

beforeEach(() => {
  calls.length = 0;
  refusals.clear();
  answers.length = 0;
  notices.length = 0;
  reloads.length = 0;
});

describe("approving", () => {
  it("approves without allowing uncommitted changes first", async () => {
    expect(await approveMission("om12345678")).toBe(true);
    expect(calls).toEqual([{ name: "kestravo_approve", args: { id: "om12345678" } }]);
    expect(reloads).toEqual(["view:om12345678"]);
  });

  it("asks about uncommitted changes and approves again with them allowed once the user agrees", async () => {
    refusals.set("kestravo_approve", [UNCOMMITTED]);
    answers.push(true);
    expect(await approveMission("om12345678")).toBe(true);
    expect(calls.map((c) => c.args)).toEqual([{ id: "om12345678" }, { id: "om12345678", allowUncommitted: true }]);
    expect(notices).toEqual([]);
  });

  it("leaves the mission waiting when the user declines", async () => {
    refusals.set("kestravo_approve", [UNCOMMITTED]);
    answers.push(false);
    expect(await approveMission("om12345678")).toBe(false);
    expect(calls).toHaveLength(1);
  });

  it("shows any other refusal and never approves with uncommitted changes allowed", async () => {
    refusals.set("kestravo_approve", [{ kind: "Conflict", message: "open the mission's folder first" }]);
    expect(await approveMission("om12345678")).toBe(false);
    expect(calls).toHaveLength(1);
    expect(notices).toEqual([["error", "Could not approve the plan: open the mission's folder first"]]);
    expect(reloads).toEqual(["view:om12345678"]);
  });
});

describe("questions before losing work", () => {
  it.each([
    ["cancel", () => cancelMission("om12345678"), "kestravo_cancel"],
    ["delete", () => deleteMission(mission("done")), "kestravo_delete"],
    ["plan a ready mission again", () => replanMission(mission("ready")), "kestravo_replan"],
  ])("%s sends nothing when the user says no, and the command when yes", async (_name, act, name) => {
    answers.push(false);
    expect(await act()).toBe(false);
    expect(calls).toEqual([]);
    answers.push(true);
    expect(await act()).toBe(true);
    expect(calls.map((c) => c.name)).toEqual([name]);
  });

  it("plans a cancelled mission without a plan again without asking", async () => {
    expect(await replanMission(mission("cancelled"))).toBe(true);
    expect(calls.map((c) => c.name)).toEqual(["kestravo_replan"]);
  });

  it("reports a refused cancel and reads the mission again", async () => {
    refusals.set("kestravo_cancel", [{ kind: "Conflict", message: "the mission is already done" }]);
    answers.push(true);
    expect(await cancelMission("om12345678")).toBe(false);
    expect(notices).toEqual([["error", "Could not cancel the mission: the mission is already done"]]);
    expect(reloads).toEqual(["view:om12345678"]);
  });
});
