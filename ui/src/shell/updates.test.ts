import { beforeEach, describe, expect, it } from "vitest";
import type { UpdateStatus } from "../api";
import { useUi } from "../ui/store";
import { applyUpdateStatus, updateMenuItems, updateMenuLabel, updateStatusText, useUpdates } from "./updates";

describe("the update status in the page", () => {
  beforeEach(() => {
    useUpdates.setState({ status: { state: "idle" }, announced: [] });
    useUi.setState({ toasts: [] });
  });

  it("words the status bar item and the Manage menu entry for each state", () => {
    const cases: [UpdateStatus, string | null, string | null][] = [
      [{ state: "off", why: "setting" }, null, null],
      [{ state: "idle" }, null, "Check for Updates…"],
      [{ state: "checking" }, null, "Check for Updates…"],
      [{ state: "upToDate", checkedMs: 1 }, null, "Check for Updates…"],
      [{ state: "downloading", version: "1.0.0", received: 512, total: 1024 }, "Updating 50%", "Check for Updates…"],
      [{ state: "downloading", version: "1.0.0", received: 512, total: null }, "Updating 0%", "Check for Updates…"],
      [{ state: "ready", version: "1.0.0", notes: null }, "Restart to update to 1.0.0", "Restart to Update (1.0.0)"],
      [{ state: "failed", message: "no" }, null, "Check for Updates…"],
    ];
    for (const [status, bar, menu] of cases) {
      expect(updateStatusText(status)).toBe(bar);
      expect(updateMenuLabel(status)).toBe(menu);
    }
  });

  it("leaves the menu entry out while updates are off", () => {
    applyUpdateStatus({ state: "off", why: "setting" }, true);
    expect(updateMenuItems()).toEqual([]);
    applyUpdateStatus({ state: "idle" }, true);
    expect(updateMenuItems().map((item) => item.label)).toEqual([undefined, "Check for Updates…"]);
  });

  it("announces a ready version once, and not one that was ready at start", () => {
    applyUpdateStatus({ state: "ready", version: "2.0.0", notes: null }, true);
    expect(useUi.getState().toasts).toEqual([]);
    applyUpdateStatus({ state: "ready", version: "3.0.0", notes: null });
    applyUpdateStatus({ state: "ready", version: "3.0.0", notes: null });
    expect(useUi.getState().toasts.map((t) => t.message)).toEqual([
      "ZOLTMIRVA 3.0.0 is ready. Restart to Update installs it (status bar or palette).",
    ]);
    expect(useUpdates.getState().status).toEqual({ state: "ready", version: "3.0.0", notes: null });
  });
});
