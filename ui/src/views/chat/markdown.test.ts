import { describe, expect, it } from "vitest";
import { isValidElement } from "react";
import { parseBlocks, renderInline } from "./markdown";

describe("parseBlocks", () => {
  it("splits an answer into headings, lists, code and paragraphs", () => {
    const text = "# Plan\nFirst line\nsecond line\n\n- one\n- two\n  continued\n1. a\n2) b\n\n```ts\nconst x = 1;\n\nlet y;\n```\n> quoted\n> more\n---\nend";
    expect(parseBlocks(text)).toEqual([
      { type: "heading", level: 1, text: "Plan" },
      { type: "para", text: "First line\nsecond line" },
      { type: "list", ordered: false, items: ["one", "two continued"] },
      { type: "list", ordered: true, items: ["a", "b"] },
      { type: "code", lang: "ts", text: "const x = 1;\n\nlet y;" },
      { type: "quote", text: "quoted\nmore" },
      { type: "rule" },
      { type: "para", text: "end" },
    ]);
  });

  it("runs a fence still open (an answer streaming in) to the end, and keeps a longer fence's inner fences", () => {
    expect(parseBlocks("Look:\n```\nline 1\nline 2")).toEqual([
      { type: "para", text: "Look:" },
      { type: "code", lang: "", text: "line 1\nline 2" },
    ]);
    expect(parseBlocks("````\n```\ninner\n```\n````")).toEqual([{ type: "code", lang: "", text: "```\ninner\n```" }]);
  });
});

describe("renderInline", () => {
  const kinds = (text: string) => renderInline(text).map((n) => (isValidElement(n) ? `${String(n.type)}:${(n.props as { children: string }).children}` : n));
  it.each([
    ["run `npm test` now", ["run ", "code:npm test", " now"]],
    ["**bold** and *em* and snake_case_name", ["strong:bold", " and ", "em:em", " and snake_case_name"]],
    ["2 * 3 * 4", ["2 * 3 * 4"]],
    ["see [docs](https://example.com)", ["see ", "span:docs"]],
    ["<script>alert(1)</script>", ["<script>alert(1)</script>"]],
  ])("renders %j", (text, expected) => {
    expect(kinds(text)).toEqual(expected);
  });
});
