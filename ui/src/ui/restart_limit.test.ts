import { describe, expect, test } from "vitest";
import { RestartLimit } from "./restart_limit";

describe("the restart limit", () => {
  test("asks at the exit its question counts, not one later", () => {
    const limit = new RestartLimit(3, 300_000);
    expect([limit.noteExit(0), limit.noteExit(1000), limit.noteExit(2000)]).toEqual(["restart", "restart", "ask"]);
    expect(limit.question("The extension host")).toBe("The extension host stopped unexpectedly three times in the last five minutes.");
  });

  test("forgets exits older than the window", () => {
    const limit = new RestartLimit(3, 300_000);
    limit.noteExit(0);
    limit.noteExit(100_000);
    // The first exit has left the window: two remain with this one.
    expect(limit.noteExit(301_000)).toBe("restart");
    expect(limit.noteExit(302_000)).toBe("ask");
  });

  test("a restart by the user starts the count again", () => {
    const limit = new RestartLimit(2, 60_000);
    limit.noteExit(0);
    limit.reset();
    expect(limit.noteExit(10)).toBe("restart");
    expect(limit.question("The server")).toBe("The server stopped unexpectedly twice in the last minute.");
  });

  test.each([
    [1, "once"],
    [4, "four times"],
    [12, "12 times"],
  ])("a limit of %i reads %s", (n, words) => {
    expect(new RestartLimit(n).question("It")).toContain(` ${words} `);
  });
});
