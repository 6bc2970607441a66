import { beforeEach, describe, expect, it } from "vitest";
import { setPaneSession, usePaneSessions } from "./state";

const running = (sessionId: number) => ({ sessionId, state: "running" as const, exitCode: null });

describe("pane session records", () => {
  beforeEach(() => usePaneSessions.setState({ panes: {} }));

  it("a view let go after its successor published leaves the successor's record alone", () => {
    const old = {};
    const fresh = {};
    setPaneSession("p", running(1), old);
    // The pane's view is mounted anew before the old one is let go.
    setPaneSession("p", running(2), fresh);
    setPaneSession("p", null, old);
    expect(usePaneSessions.getState().panes.p).toEqual(running(2));
    setPaneSession("p", null, fresh);
    expect(usePaneSessions.getState().panes.p).toBeUndefined();
  });

  it("a record published without a publisher is cleared by anyone, as before", () => {
    setPaneSession("q", running(3));
    setPaneSession("q", null, {});
    expect(usePaneSessions.getState().panes.q).toBeUndefined();
  });
});
