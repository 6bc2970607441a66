import { afterEach, describe, expect, it, vi } from "vitest";
import { choose, notify, notifyWithActions, progressToast, prompt, dismissToast } from "./notify";
import { useUi } from "./store";

afterEach(() => {
  useUi.setState({ toasts: [], notifications: [], unread: 0, dialog: null });
  vi.useRealTimers();
});

describe("toasts", () => {
  it("shows at most five, the oldest leaving first, and remembers every one", () => {
    for (let i = 1; i <= 7; i++) notify("info", `m${i}`);
    const s = useUi.getState();
    expect(s.toasts.map((t) => t.message)).toEqual(["m3", "m4", "m5", "m6", "m7"]);
    expect(s.notifications).toHaveLength(7);
    expect(s.notifications[0].message).toBe("m7");
    expect(s.unread).toBe(7);
  });
  it("keeps at most 100 notifications", () => {
    for (let i = 0; i < 105; i++) notify("info", `n${i}`);
    expect(useUi.getState().notifications).toHaveLength(100);
  });
  it.each([
    ["info", undefined, 4000],
    ["error", undefined, 8000],
    ["warning", 8000, 8000],
  ] as const)("a %s toast with time %j leaves after %i ms", (kind, time, ms) => {
    vi.useFakeTimers();
    notify(kind, "x", time);
    vi.advanceTimersByTime(ms - 1);
    expect(useUi.getState().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(useUi.getState().toasts).toHaveLength(0);
  });
  it("a time of 0 keeps the toast", () => {
    vi.useFakeTimers();
    notify("info", "stay", 0);
    vi.advanceTimersByTime(60000);
    expect(useUi.getState().toasts).toHaveLength(1);
  });
  it("answers the chosen action's index, or null when dismissed", async () => {
    const first = notifyWithActions("warning", "pick", ["A", "B"]);
    dismissToast(useUi.getState().toasts[0].id, 1);
    expect(await first).toBe(1);
    const second = notifyWithActions("warning", "pick", ["A"]);
    dismissToast(useUi.getState().toasts[0].id);
    expect(await second).toBeNull();
  });
  it("adds progress increments, capped at 100", () => {
    const p = progressToast("Working");
    expect(useUi.getState().toasts[0].progress?.percent).toBeNull();
    p.report(60, "Half");
    p.report(70);
    const t = useUi.getState().toasts[0];
    expect(t.progress?.percent).toBe(100);
    expect(t.message).toBe("Half");
    p.end();
    expect(useUi.getState().toasts).toHaveLength(0);
  });
  it("a message without steps keeps the progress turning", () => {
    const p = progressToast("Working");
    p.report(0, "Still working");
    expect(useUi.getState().toasts[0].progress?.percent).toBeNull();
    expect(useUi.getState().toasts[0].message).toBe("Still working");
    p.end();
  });
});

describe("dialogs", () => {
  it("a new dialog answers the one it replaces with null", async () => {
    const first = choose("One", "m", [{ label: "OK", value: "ok" }]);
    const second = prompt("Two", "init");
    expect(await first).toBeNull();
    const d = useUi.getState().dialog!;
    expect(d.kind).toBe("prompt");
    d.answer("typed" as never);
    expect(await second).toBe("typed");
    expect(useUi.getState().dialog).toBeNull();
  });
});
