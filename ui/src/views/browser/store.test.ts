import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { APPLY_PROBLEMS_MS, forgetPane, queueRecord, updatePane, useBrowser } from "./store";

const error = (pane: string, text: string) => ({
  pane,
  session: pane,
  method: "Runtime.consoleAPICalled",
  params: { type: "error", args: [{ type: "string", value: text }] },
});

describe("page-log records", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useBrowser.setState({ panes: {}, focused: null });
  });
  afterEach(() => vi.useRealTimers());

  it("wait and are applied together, each to its own pane; records of panes not shown are dropped", () => {
    updatePane("a", {});
    updatePane("b", {});
    const renders = vi.fn();
    const stop = useBrowser.subscribe(renders);
    queueRecord(error("a", "one"));
    queueRecord(error("b", "two"));
    queueRecord(error("a", "three"));
    queueRecord(error("gone", "four"));
    expect(useBrowser.getState().panes.a.problems.items).toEqual([]);
    vi.advanceTimersByTime(APPLY_PROBLEMS_MS);
    stop();
    expect(renders).toHaveBeenCalledTimes(1);
    const { panes } = useBrowser.getState();
    expect(panes.a.problems.items.map((p) => p.text)).toEqual(["one", "three"]);
    expect(panes.b.problems.items.map((p) => p.text)).toEqual(["two"]);
    expect(panes.gone).toBeUndefined();
  });

  it("ignore what is not a record", () => {
    updatePane("a", {});
    queueRecord(null as never);
    queueRecord({ pane: 7, method: "x" } as never);
    vi.advanceTimersByTime(APPLY_PROBLEMS_MS);
    expect(useBrowser.getState().panes.a.problems.items).toEqual([]);
  });

  it("a closed pane is forgotten, with the keyboard note", () => {
    updatePane("a", { url: "http://h/" });
    useBrowser.setState({ focused: "a" });
    forgetPane("a");
    expect(useBrowser.getState()).toEqual({ panes: {}, focused: null });
  });
});
