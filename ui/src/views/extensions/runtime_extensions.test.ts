import { describe, expect, it } from "vitest";
import { hostStateText, runtimeRows } from "./runtime_extensions";

describe("the running extensions list", () => {
  const extensions = [
    { id: "a.slow", displayName: "Slow" },
    { id: "a.fast", displayName: "Fast" },
    { id: "a.broken", displayName: "Broken" },
    { id: "a.lazy" },
    { id: "a.unknown", displayName: "Unknown" },
  ];
  const statuses = {
    "a.slow": { id: "a.slow", state: "active", activationTimeMs: 300 },
    "a.fast": { id: "A.Fast", state: "active", activationTimeMs: 12 },
    "a.broken": { id: "a.broken", state: "failed", error: { message: "boom" } },
    "a.lazy": { id: "a.lazy", state: "inactive" },
  };

  it("lists active extensions first, slowest first, with what the host reports of each", () => {
    expect(runtimeRows(extensions, statuses, true)).toEqual([
      { id: "a.slow", label: "Slow", detail: "Active · activated in 300 ms" },
      { id: "a.fast", label: "Fast", detail: "Active · activated in 12 ms" },
      { id: "a.broken", label: "Broken", detail: "Activation failed: boom" },
      { id: "a.lazy", label: "a.lazy", detail: "Not activated yet" },
      { id: "a.unknown", label: "Unknown", detail: "Not loaded by the extension host" },
    ]);
  });

  it("says nothing runs while the host is not running", () => {
    expect(runtimeRows([{ id: "a.b" }], {}, false)).toEqual([{ id: "a.b", label: "a.b", detail: "Not running" }]);
    expect(hostStateText("no-node", "node was not found at /x")).toBe("The extension host cannot start: Node.js was not found: node was not found at /x");
    expect(hostStateText("running", null)).toBe("The extension host is running.");
  });
});
