import { beforeEach, describe, expect, it } from "vitest";
import { useSettingsStore } from "../settings/effective";
import { useUi } from "../ui/store";
import type { AgentSession } from "./activity";
import { applyActivity, useAgentActivity } from "./monitor";

const T = 5_000_000;
const agent = (fields: Partial<AgentSession>): AgentSession => ({ id: 1, title: "Codex CLI · Tests", running: true, kind: "agent", agentId: "codex", startedMs: T, ...fields });
const busy = { state: "busy" as const, reason: "working" };
const prompt = { state: "prompt" as const, reason: "input prompt on screen" };
const toasts = () => useUi.getState().toasts.map((t) => t.message);

function setNotify(on: boolean | undefined) {
  const s = useSettingsStore.getState();
  useSettingsStore.setState({ effective: { ...s.effective, "agents.notifyWhenWaiting": on } });
}

describe("the activity monitor", () => {
  beforeEach(() => {
    useUi.setState({ toasts: [], notifications: [], unread: 0 });
    setNotify(undefined);
  });

  it("toasts once when an agent that worked a while waits, and leaves idle polls alone", () => {
    // Works from T to T + 6000 on the task it was started with (its working line on screen), then
    // goes quiet at its prompt with nothing typed.
    applyActivity([agent({ id: 1, lastOwnOutputMs: T, screen: busy })], T + 100);
    applyActivity([agent({ id: 1, lastOwnOutputMs: T + 5000, screen: busy })], T + 6000);
    expect(useAgentActivity.getState().states["1"]).toBe("working");
    applyActivity([agent({ id: 1, lastOwnOutputMs: T + 5000 })], T + 9000);
    expect(useAgentActivity.getState().states["1"]).toBe("waiting");
    expect(toasts()).toEqual(["Codex CLI · Tests is waiting for you"]);

    const before = useAgentActivity.getState();
    applyActivity([agent({ id: 1, lastOwnOutputMs: T + 5000 })], T + 10_000);
    expect(useAgentActivity.getState()).toBe(before);
    expect(toasts()).toHaveLength(1);
    // The feed says what the dock says: started, worked, then waits (newest first).
    expect(before.feed.filter((e) => e.sessionId === 1).map((e) => [e.kind, e.text])).toEqual([
      ["result", "waits for you"],
      ["work", "is working"],
      ["start", "started"],
    ]);
  });

  it("takes a fresh start that redraws at its prompt for no work: no turn in the feed, no toast", () => {
    for (let i = 0; i < 12; i++) applyActivity([agent({ id: 4, lastOwnOutputMs: T + i * 1000, screen: i < 2 ? null : prompt })], T + i * 1000 + 10);
    applyActivity([agent({ id: 4, lastOwnOutputMs: T + 11_000, screen: prompt })], T + 20_000);
    const feed = useAgentActivity.getState().feed.filter((e) => e.sessionId === 4);
    expect(feed.map((e) => e.text)).not.toContain("is working");
    expect(toasts()).toEqual([]);
  });

  it("stays quiet after a short burst of work, or with the setting off", () => {
    applyActivity([agent({ id: 2, lastOwnOutputMs: T, screen: busy })], T + 100);
    applyActivity([agent({ id: 2, lastOwnOutputMs: T })], T + 3000);
    expect(useAgentActivity.getState().states["2"]).toBe("waiting");
    setNotify(false);
    applyActivity([agent({ id: 3, lastOwnOutputMs: T, screen: busy })], T + 100);
    applyActivity([agent({ id: 3, lastOwnOutputMs: T + 8000, screen: busy })], T + 9000);
    applyActivity([agent({ id: 3, lastOwnOutputMs: T + 8000 })], T + 12_000);
    expect(useAgentActivity.getState().states["3"]).toBe("waiting");
    expect(toasts()).toEqual([]);
  });
});
