import { beforeEach, describe, expect, it } from "vitest";
import {
  addBreakpoints,
  changedSources,
  fromRecord,
  linesBySource,
  pathToUri,
  removeBreakpoints,
  toRecord,
  toggleBreakpoint,
  uriToPath,
  useBreakpoints,
} from "./breakpoints";

beforeEach(() => useBreakpoints.setState({ list: [] }));

describe("breakpoints", () => {
  it("travel to extensions with file URIs and 0-based lines, and come back the same", () => {
    const entry = { id: "a", enabled: true, path: "/w/my dir/(x).js", line: 7, condition: "n > 1" };
    const record = toRecord(entry);
    expect(record).toEqual({ id: "a", enabled: true, uri: "file:///w/my%20dir/%28x%29.js", line: 6, character: 0, condition: "n > 1" });
    expect(fromRecord(record)).toEqual(entry);
    expect(uriToPath(pathToUri("/w/ä b.js"))).toBe("/w/ä b.js");
  });

  it.each([
    ["not an object", 3],
    ["a URI of another scheme", { id: "x", uri: "untitled:1", line: 1 }],
    ["no line", { id: "x", uri: "file:///w/a.js" }],
    ["a negative line", { id: "x", uri: "file:///w/a.js", line: -1 }],
    ["a fractional line", { id: "x", uri: "file:///w/a.js", line: 1.5 }],
  ])("a record with %s is left out", (_what, record) => {
    expect(fromRecord(record)).toBeNull();
  });

  it("toggling sets and removes; an extension's add with a known id replaces it", () => {
    toggleBreakpoint("/w/a.js", 3);
    toggleBreakpoint("/w/a.js", 9);
    toggleBreakpoint("/w/a.js", 3);
    expect(useBreakpoints.getState().list.map((b) => b.line)).toEqual([9]);
    addBreakpoints([{ id: "e1", uri: "file:///w/b.js", line: 0 }, { id: "e2", functionName: "main" }, "junk"]);
    addBreakpoints([{ id: "e1", uri: "file:///w/b.js", line: 4, enabled: false }]);
    const list = useBreakpoints.getState().list;
    expect(list.map((b) => [b.id.startsWith("bp-") ? "mine" : b.id, b.line ?? b.functionName, b.enabled])).toEqual([
      ["mine", 9, true],
      ["e2", "main", true],
      ["e1", 5, false],
    ]);
    removeBreakpoints(["e1", "e2"]);
    expect(useBreakpoints.getState().list).toHaveLength(1);
  });

  it("adapters get each file's enabled lines; a file whose last breakpoint went is sent empty", () => {
    const before = [
      { id: "1", enabled: true, path: "/w/a.js", line: 2 },
      { id: "2", enabled: true, path: "/w/b.js", line: 4 },
      { id: "3", enabled: false, path: "/w/c.js", line: 1 },
    ];
    expect([...linesBySource(before)]).toEqual([
      ["/w/a.js", [{ line: 2 }]],
      ["/w/b.js", [{ line: 4 }]],
      ["/w/c.js", []],
    ]);
    const after = [before[0], { id: "3", enabled: true, path: "/w/c.js", line: 1 }];
    expect(changedSources(before, after).sort()).toEqual(["/w/b.js", "/w/c.js"]);
  });
});
