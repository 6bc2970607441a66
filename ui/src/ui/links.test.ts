import { describe, expect, test } from "vitest";
import { linkAction } from "./links";

describe("the one rule for links", () => {
  test.each([
    ["https://example.com/a?b=c", { kind: "web", url: "https://example.com/a?b=c" }],
    ["HTTP://Example.com", { kind: "web", url: "HTTP://Example.com" }],
    ["  http://localhost:5173/  ", { kind: "web", url: "http://localhost:5173/" }],
    ["file:///home/u/a%20b.txt", { kind: "file", path: "/home/u/a b.txt" }],
  ])("%s", (text, expected) => {
    expect(linkAction(text)).toEqual(expected);
  });

  test.each([
    ["mailto:someone@example.com?subject=hi", /Mail links are not opened.*someone@example\.com\.$/],
    ["MAILTO:x@y.z", /Mail links are not opened/],
    ["javascript:alert(1)", /"javascript:" are not opened/],
    ["ftp://host/file", /"ftp:" are not opened/],
    ["docs/readme.md", /is not a link that can be opened/],
  ])("%s is refused with the same message wherever it is clicked", (text, message) => {
    const action = linkAction(text);
    expect(action.kind).toBe("refused");
    expect(action.kind === "refused" && action.message).toMatch(message);
  });
});
