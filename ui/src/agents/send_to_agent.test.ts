import { describe, expect, it } from "vitest";
import { appendToMessage } from "./append_text";
import { pathMentions } from "./send_to_agent";

describe("paths sent to an agent", () => {
  const roots = ["/work/app", "/work/lib"];
  it.each([
    ["a file under a root is relative to it", ["/work/app/src/main.ts"], "src/main.ts"],
    ["the root itself is the agent's folder", ["/work/app"], "."],
    ["several entries in the order chosen", ["/work/app/b.ts", "/work/lib/a.ts"], "b.ts a.ts"],
    ["white space and quotes are quoted", ['/work/app/my notes/"x".md'], '"my notes/\\"x\\".md"'],
    ["a path outside every root stays absolute", ["/tmp/other.txt"], "/tmp/other.txt"],
  ])("%s", (_what, paths, text) => {
    expect(pathMentions(paths, roots)).toBe(text);
  });

  it.each([
    ["an empty box", "", "src/a.ts "],
    ["text before", "look at", "look at src/a.ts "],
    ["text ending in a space", "look at ", "look at src/a.ts "],
  ])("goes after %s", (_what, current, text) => {
    expect(appendToMessage(current, "src/a.ts")).toBe(text);
  });
});
