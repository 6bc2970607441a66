import { describe, expect, it } from "vitest";
import { setDockApi, useDock } from "./dock";
import { loadRestOfWorkbench, setOtherViewsLoader, withCanvas } from "./rest_of_workbench";

// The docking library's API as far as the canvas's state reads it.
const fakeApi = { totalPanels: 0, hasMaximizedGroup: () => false, activePanel: undefined, getEdgeGroup: () => undefined } as never;

describe("the rest of the workbench", () => {
  it("loads the other views, then asks for the docking library, and runs what waited for the canvas once it is there", async () => {
    const order: string[] = [];
    let viewsIn: () => void = () => {};
    setOtherViewsLoader(() => new Promise<void>((resolve) => (viewsIn = () => (order.push("views"), resolve()))));
    expect(withCanvas(() => order.push("pane opened"))).toBe(false);
    expect(useDock.getState().wanted).toBe(false);
    viewsIn();
    await Promise.resolve();
    await Promise.resolve();
    expect(useDock.getState().wanted).toBe(true);
    expect(order).toEqual(["views"]);
    setDockApi(fakeApi);
    await loadRestOfWorkbench();
    await Promise.resolve();
    expect(order).toEqual(["views", "pane opened"]);
    // With the canvas in, at once.
    expect(withCanvas(() => order.push("second"))).toBe(true);
    expect(order).toEqual(["views", "pane opened", "second"]);
    setDockApi(null);
  });
});
