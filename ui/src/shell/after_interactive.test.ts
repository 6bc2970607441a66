import { afterEach, describe, expect, it, vi } from "vitest";
import { afterInteractive, resetForTest, startIsOver } from "./after_interactive";

afterEach(() => resetForTest());

describe("afterInteractive", () => {
  it("keeps tasks until the start is over, then runs them once, in order", () => {
    const ran: string[] = [];
    afterInteractive(() => ran.push("a"));
    afterInteractive(() => ran.push("b"));
    expect(ran).toEqual([]);
    startIsOver();
    expect(ran).toEqual(["a", "b"]);
    startIsOver();
    expect(ran).toEqual(["a", "b"]);
  });

  it("runs a task at once after the start", () => {
    startIsOver();
    const task = vi.fn();
    afterInteractive(task);
    expect(task).toHaveBeenCalledTimes(1);
  });

  it("runs the other tasks when one throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    afterInteractive(() => {
      throw new Error("boom");
    });
    afterInteractive(after);
    startIsOver();
    expect(after).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
});
