import { describe, expect, it } from "vitest";
import { ruleToken, scopeMatcher } from "./scope_match";

// A few rules as Dark+ has them, and parent selectors as other themes write them.
const rules = [
  { token: "comment", foreground: "6a9955" },
  { token: "string", foreground: "ce9178" },
  { token: "punctuation.definition.tag", foreground: "808080" },
  { token: "keyword", foreground: "569cd6" },
  { token: "keyword.control", foreground: "c586c0" },
  { token: "meta.embedded source", foreground: "111111" },
  { token: "string.quoted", fontStyle: "italic" },
  { token: "entity.name.function", foreground: "dcdcaa" },
  { token: "entity.name.function", foreground: "eeeeee" },
];

describe("scope matcher", () => {
  const matcher = scopeMatcher(rules);
  it.each([
    // The punctuation of a comment or a string takes its parent's colour: no rule selects it.
    [["source.js", "comment.line.double-slash.js", "punctuation.definition.comment.js"], 0],
    [["source.ts", "string.quoted.double.ts", "punctuation.definition.string.begin.ts"], 1],
    [["source.ts", "string.quoted.double.ts"], 1],
    // The longer selector of the innermost scope wins.
    [["source.js", "keyword.control.flow.js"], 4],
    [["source.js", "keyword.operator.js"], 3],
    // A rule selects a scope only at a "." boundary.
    [["source.js", "keywords.x"], null],
    // Parent selectors: the outer scope must be there, in order.
    [["text.html", "meta.embedded.block.html", "source.js"], 5],
    [["source.js"], null],
    // The later of two equal rules.
    [["source.js", "meta.function.js", "entity.name.function.js"], 8],
    // A rule without a foreground colours nothing; the next outer scope decides.
    [["source.py", "string.quoted.single.py"], 1],
  ])("%j -> %s", (scopes, rule) => {
    expect(matcher.ruleFor(scopes)).toBe(rule);
    // Asked again, from the cache.
    expect(matcher.ruleFor(scopes)).toBe(rule);
  });
  it("names each rule's token without a \".\", so no rule's name selects another's", () => {
    expect(ruleToken(12)).toBe("zr12");
    expect(ruleToken(1)).not.toContain(".");
  });
});
