import { describe, expect, it } from "vitest";
import { parseJsonc, setJsoncKey } from "./jsonc";

describe("parseJsonc", () => {
  it("reads line and block comments and trailing commas", () => {
    const text = `{
      // the size
      "editor.fontSize": 15, /* block */
      "url": "http://x//not-a-comment",
    }`;
    expect(parseJsonc(text)).toEqual({ "editor.fontSize": 15, url: "http://x//not-a-comment" });
  });
  it.each(["{", "{ a: 1 }", "[1,,2]", "{\"a\": 1} junk"])("refuses %j", (text) => {
    expect(() => parseJsonc(text)).toThrow();
  });
  it("gives an array as it is (the caller ignores non-objects)", () => {
    expect(parseJsonc("[1, 2,]")).toEqual([1, 2]);
  });
});

describe("setJsoncKey", () => {
  it("changes one key and keeps comments, order and unknown keys", () => {
    const before = `{\n  // mine\n  "custom.thing": [1, 2],\n  "editor.fontSize": 12, // small\n}\n`;
    const after = setJsoncKey(before, "editor.fontSize", 16);
    expect(after).toContain("// mine");
    expect(after).toContain("// small");
    expect(after).toContain('"custom.thing": [1, 2]');
    expect(parseJsonc(after)).toEqual({ "custom.thing": [1, 2], "editor.fontSize": 16 });
  });
  it("adds and removes keys", () => {
    const added = setJsoncKey(`{ "a.b": true }`, "terminal.shell", "/bin/zsh");
    expect(parseJsonc(added)).toEqual({ "a.b": true, "terminal.shell": "/bin/zsh" });
    expect(parseJsonc(setJsoncKey(added, "a.b", undefined))).toEqual({ "terminal.shell": "/bin/zsh" });
  });
  it("starts an empty file as a two-space object with a final newline", () => {
    expect(setJsoncKey("", "editor.tabSize", 2)).toBe('{\n  "editor.tabSize": 2\n}\n');
  });
  it.each(["{ broken", "[1, 2]", "12"])("refuses to overwrite %j", (text) => {
    expect(() => setJsoncKey(text, "editor.tabSize", 2)).toThrow();
  });
});
