import { describe, expect, it } from "vitest";
import { buildFileIndex } from "./files";
import { commandRows, fileRows, lineRows, type CommandEntry } from "./rows";

const entry = (id: string, label: string, title = label): CommandEntry => ({ id, label, title, run: () => {} });

describe("commandRows", () => {
  const entries = [
    entry("a", "View: Toggle Primary Side Bar Visibility", "Toggle Primary Side Bar Visibility"),
    entry("b", "Go: Go to File…", "Go to File…"),
    entry("c", "Terminal: Toggle Terminal", "Toggle Terminal"),
  ];

  it("lists recently used first, the rest by label", () => {
    expect(commandRows(entries, "", ["c"]).map((r) => r.key)).toEqual(["c", "b", "a"]);
  });

  it("finds a command by the start of its title whatever its category", () => {
    expect(commandRows(entries, "toggle p", []).map((r) => r.key)).toEqual(["a"]);
    expect(commandRows(entries, "toggle", []).map((r) => r.key)).toEqual(["c", "a"]);
    expect(commandRows(entries, "toggle", ["a"]).map((r) => r.key)).toEqual(["a", "c"]);
    expect(commandRows(entries, "nothing like it", [])).toEqual([]);
  });
});

describe("fileRows", () => {
  const files = buildFileIndex({ roots: ["/w"], names: ["src/a.ts\0src/b.ts\0readme.md"], truncated: false }, ["/w"]);

  it("puts recently opened files first when nothing is typed", () => {
    const rows = fileRows(files, "", ["/w/readme.md", "/w/gone.ts"], () => {});
    expect(rows.map((r) => r.key)).toEqual(["/w/readme.md", "/w/src/a.ts", "/w/src/b.ts"]);
    expect(rows[1]).toMatchObject({ label: "a.ts", description: "src" });
  });

  it("highlights the match in the base name", () => {
    const rows = fileRows(files, "rea", [], () => {});
    expect(rows[0]).toMatchObject({ key: "/w/readme.md", label: "readme.md", positions: [0, 1, 2], description: "" });
  });
});

describe("lineRows", () => {
  it.each([
    ["12", 40, "Go to line 12", false],
    ["40", 40, "Go to line 40", false],
    ["41", 40, "Type a line number between 1 and 40", true],
    ["0", 40, "Type a line number between 1 and 40", true],
    ["", 40, "Type a line number between 1 and 40", true],
    ["x", 40, "Type a line number between 1 and 40", true],
  ])(":%s in %s lines", (text, count, label, note) => {
    const [row] = lineRows(text, count, () => {});
    expect(row.label).toBe(label);
    expect(!!row.note).toBe(note);
  });

  it("asks for an editor when none is open", () => {
    expect(lineRows("3", null, () => {})[0].note).toBe(true);
  });
});
