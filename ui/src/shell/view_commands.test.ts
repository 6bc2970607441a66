import { describe, expect, test } from "vitest";
import { foldersToReveal } from "./view_commands";

describe("revealing the active file in the Explorer", () => {
  test.each([
    ["a file deep in the one root", ["/p"], "/p/src/a/b.ts", ["/p", "/p/src", "/p/src/a"]],
    ["a file at the root", ["/p"], "/p/b.ts", ["/p"]],
    ["the innermost of nested roots", ["/p", "/p/sub"], "/p/sub/x/y.ts", ["/p/sub", "/p/sub/x"]],
    ["a root with a trailing slash", ["/p/"], "/p/x/y.ts", ["/p/", "/p/x"]],
    ["a file outside every root", ["/p"], "/elsewhere/y.ts", null],
    ["a sibling folder whose name starts like the root", ["/p"], "/px/y.ts", null],
  ])("%s", (_name, roots, path, expected) => {
    expect(foldersToReveal(roots, path)).toEqual(expected);
  });
});
