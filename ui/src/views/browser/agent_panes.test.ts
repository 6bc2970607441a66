import { beforeEach, describe, expect, it, vi } from "vitest";
import { answerOpen, applyAgentPanes, COULD_NOT_OPEN, NO_PLACE_YET, onAgentBrowser, useAgentPanes, type OpenSurface } from "./agent_panes";

const open = (pane: string | null = null) =>
  ({ kind: "open", ask: 7, pane, session: 3, name: "Claude Code", url: "http://localhost:5173/" }) as const;

function surface(over: Partial<OpenSurface> = {}): OpenSurface {
  return {
    canvasReady: () => true,
    paneExists: (pane) => pane === "b-1",
    bringForward: vi.fn(),
    sessionPane: (session) => (session === 3 ? "s-3" : null),
    openAgentPane: vi.fn(() => "b-new"),
    ...over,
  };
}

describe("an agent's request for a Browser pane", () => {
  beforeEach(() => useAgentPanes.setState({ panes: {} }));

  it("opens a new pane in the agents' profile beside the agent's session, answered as created", () => {
    const s = surface();
    expect(answerOpen(open(), s)).toEqual({ ask: 7, pane: "b-new", created: true, error: null });
    expect(s.openAgentPane).toHaveBeenCalledWith("http://localhost:5173/", 3, "Claude Code", "s-3");
    expect(useAgentPanes.getState().panes["b-new"]).toMatchObject({
      name: "Claude Code",
      session: 3,
      stopped: false,
      doing: "Opening http://localhost:5173/",
    });
  });

  it("hands over the agent's pane when it is still open, and opens anew when it is not", () => {
    const s = surface();
    expect(answerOpen(open("b-1"), s)).toEqual({ ask: 7, pane: "b-1", created: false, error: null });
    expect(s.bringForward).toHaveBeenCalledWith("b-1");
    expect(s.openAgentPane).not.toHaveBeenCalled();
    expect(answerOpen(open("b-closed"), s)).toMatchObject({ pane: "b-new", created: true });
  });

  it("answers an error when the window cannot give a pane", () => {
    const refused = (error: string) => ({ ask: 7, pane: null, created: null, error });
    expect(answerOpen(open(), surface({ canvasReady: () => false }))).toEqual(refused(NO_PLACE_YET));
    expect(answerOpen(open(), surface({ openAgentPane: () => null }))).toEqual(refused(COULD_NOT_OPEN));
    const throws = surface({
      openAgentPane: () => {
        throw new Error("no room");
      },
    });
    expect(answerOpen(open(), throws)).toEqual(refused("no room"));
  });
});

describe("what the agents do in their panes", () => {
  beforeEach(() => useAgentPanes.setState({ panes: {} }));

  it("records the action and brings an open pane forward; a stop marks the pane", () => {
    const s = surface();
    onAgentBrowser({ kind: "action", pane: "b-1", session: 3, name: "Codex", text: "Clicking button \"Save\"" }, s);
    expect(useAgentPanes.getState().panes["b-1"]).toMatchObject({ name: "Codex", doing: "Clicking button \"Save\"" });
    expect(s.bringForward).toHaveBeenCalledWith("b-1");
    onAgentBrowser({ kind: "stopped", pane: "b-1", stopped: true }, s);
    expect(useAgentPanes.getState().panes["b-1"].stopped).toBe(true);
    onAgentBrowser({ kind: "action", pane: "b-gone", session: null, name: "X", text: "Reading" }, s);
    expect(s.bringForward).toHaveBeenCalledTimes(1);
  });

  it("reads the list of agents' panes at start, skipping what is not a record", () => {
    applyAgentPanes([
      { pane: "a10", session: 1, name: "A", stopped: true },
      null as never,
      { pane: "a9", session: null, name: "B", stopped: false },
    ]);
    const { panes } = useAgentPanes.getState();
    expect(panes.a10).toMatchObject({ name: "A", session: 1, stopped: true, doing: null });
    expect(panes.a9).toMatchObject({ name: "B", session: null, stopped: false });
  });
});
