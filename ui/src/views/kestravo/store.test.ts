import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { folderChanged, loadList, missionChanged, pollingNow, resetKestravo, useKestravo, watchMission, type KestravoCalls } from "./store";
import type { KestravoMission, MissionState, MissionSummary, MissionView } from "./types";

const mission = (id: string, state: MissionState): KestravoMission => ({
  id,
  repoRoot: "/r",
  folder: "/r",
  objective: `objective of ${id}`,
  state,
  planner: "claude",
  worker: "claude",
  mode: null,
  maxParallel: 2,
  maxRounds: 2,
  verifyCommand: null,
  verifyTimeoutSecs: 600,
  allowUncommitted: false,
  worktreeMission: null,
  plannerConversation: null,
  report: null,
  error: null,
  createdMs: 1,
  updatedMs: 1,
});

// A back end whose missions the test moves from state to state; it counts the reads.
class FakeBackEnd implements KestravoCalls {
  states = new Map<string, MissionState>();
  reads: string[] = [];
  // Answers of the list held back until the test releases them.
  hold = false;
  held: (() => void)[] = [];

  async list(): Promise<MissionSummary[]> {
    this.reads.push("list");
    const answer = [...this.states].map(([id, state]) => ({ mission: mission(id, state), counts: { total: 0, done: 0, busy: 0, stopped: 0 } }));
    if (this.hold) await new Promise<void>((resolve) => this.held.push(resolve));
    return answer;
  }
  async view(id: string): Promise<MissionView> {
    this.reads.push(`view:${id}`);
    const state = this.states.get(id);
    if (!state) throw { kind: "NotFound", message: `not found: there is no KESTRAVO mission ${id}` };
    return { mission: mission(id, state), tasks: [], edges: [], events: [], sessions: {}, plannerSession: null, review: null };
  }
}

let back: FakeBackEnd;

// Lets every pending answer arrive.
const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

beforeEach(() => {
  vi.useFakeTimers();
  back = new FakeBackEnd();
  resetKestravo(back);
});

afterEach(() => {
  resetKestravo();
  vi.useRealTimers();
});

describe("refreshing missions at work", () => {
  it("reads the list and the open views of missions at work every 3000 ms, and stops once none is", async () => {
    back.states.set("om1", "running");
    back.states.set("om2", "ready");
    await loadList();
    const closeOne = watchMission("om1");
    const closeTwo = watchMission("om2");
    await settle();
    expect(pollingNow()).toBe(true);
    back.reads = [];

    await vi.advanceTimersByTimeAsync(3000);
    await settle();
    // The ready mission's view is not read again: nothing moves it but the user.
    expect(back.reads.sort()).toEqual(["list", "view:om1"]);

    back.states.set("om1", "done");
    back.reads = [];
    await vi.advanceTimersByTimeAsync(3000);
    await settle();
    expect(useKestravo.getState().views.om1?.mission.state).toBe("done");
    expect(pollingNow()).toBe(false);
    back.reads = [];
    await vi.advanceTimersByTimeAsync(9000);
    expect(back.reads).toEqual([]);
    closeOne();
    closeTwo();
  });

  it("does not poll while nothing is at work", async () => {
    back.states.set("om1", "ready");
    back.states.set("om2", "failed");
    await loadList();
    back.reads = [];
    await vi.advanceTimersByTimeAsync(10000);
    expect(back.reads).toEqual([]);
    expect(pollingNow()).toBe(false);
  });

  it("stops reading a mission's view once its last pane closes", async () => {
    back.states.set("om1", "planning");
    const first = watchMission("om1");
    const second = watchMission("om1");
    await settle();
    first();
    first(); // a second call of the same closer changes nothing
    expect("om1" in useKestravo.getState().views).toBe(true);
    second();
    expect("om1" in useKestravo.getState().views).toBe(false);
    // Without the list and without an open view, nothing is known to be at work.
    expect(pollingNow()).toBe(false);
  });
});

describe("kestravo-changed", () => {
  it("reloads the list and that mission's view, and no other view", async () => {
    back.states.set("om1", "ready");
    back.states.set("om2", "ready");
    await loadList();
    watchMission("om1");
    watchMission("om2");
    await settle();
    back.states.set("om1", "running");
    back.reads = [];
    missionChanged("om1");
    await settle();
    expect(back.reads.sort()).toEqual(["list", "view:om1"]);
    expect(useKestravo.getState().views.om1?.mission.state).toBe("running");
    expect(useKestravo.getState().list.find((s) => s.mission.id === "om1")?.mission.state).toBe("running");
  });

  it("shows a deleted mission's view as an error and drops it from the list", async () => {
    back.states.set("om1", "cancelled");
    await loadList();
    watchMission("om1");
    await settle();
    back.states.delete("om1");
    missionChanged("om1");
    await settle();
    expect(useKestravo.getState().list).toEqual([]);
    expect(useKestravo.getState().viewErrors.om1).toMatch(/there is no KESTRAVO mission om1/);
  });

  it("runs a reload asked for during a read once more afterwards, not in parallel", async () => {
    back.states.set("om1", "ready");
    back.hold = true;
    const first = loadList();
    missionChanged("om1");
    missionChanged("om1");
    expect(back.reads).toEqual(["list"]);
    back.states.set("om1", "planning");
    back.held.shift()!();
    await settle();
    expect(back.reads).toEqual(["list", "list"]);
    back.held.shift()!();
    await first;
    expect(useKestravo.getState().list[0].mission.state).toBe("planning");
  });

  it("drops a list answered for a folder that is no longer open", async () => {
    back.states.set("om1", "running");
    back.hold = true;
    const read = loadList();
    folderChanged();
    back.states.clear();
    back.held.shift()!();
    await settle();
    back.held.shift()?.();
    await read;
    await settle();
    expect(useKestravo.getState().list).toEqual([]);
  });
});
