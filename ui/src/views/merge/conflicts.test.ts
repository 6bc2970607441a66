import { describe, expect, test } from "vitest";
import {
  conflictAt,
  conflictCountText,
  findConflicts,
  nextConflict,
  previousConflict,
  takeSide,
  takeSideEverywhere,
  type ConflictBlock,
  type Side,
} from "./conflicts";

const lines = (...parts: string[]) => parts.join("\n");

const TWO_BLOCKS = lines(
  "intro", // 1
  "<<<<<<< HEAD", // 2
  "ours one", // 3
  "=======", // 4
  "theirs one", // 5
  ">>>>>>> feature", // 6
  "middle", // 7
  "<<<<<<< HEAD", // 8
  "ours two", // 9
  "||||||| base", // 10
  "base two", // 11
  "=======", // 12
  "theirs two", // 13
  ">>>>>>> feature", // 14
  "end", // 15
);

describe("findConflicts", () => {
  const cases: [string, string, Omit<ConflictBlock, never>[]][] = [
    ["no markers", lines("a", "b", "c"), []],
    ["empty text", "", []],
    ["one block", lines("<<<<<<< HEAD", "a", "=======", "b", ">>>>>>> other", ""), [{ start: 1, base: null, separator: 3, end: 5 }]],
    [
      "several blocks, one with a base side",
      TWO_BLOCKS,
      [
        { start: 2, base: null, separator: 4, end: 6 },
        { start: 8, base: 10, separator: 12, end: 14 },
      ],
    ],
    ["markers without labels", lines("<<<<<<<", "a", "=======", "b", ">>>>>>>"), [{ start: 1, base: null, separator: 3, end: 5 }]],
    [
      "labels with spaces and paths",
      lines("<<<<<<< HEAD:src/a b.txt", "a", "=======", "b", ">>>>>>> 1a2b3c4 (Change the greeting)"),
      [{ start: 1, base: null, separator: 3, end: 5 }],
    ],
    [
      "CRLF line ends",
      "x\r\n<<<<<<< HEAD\r\na\r\n=======\r\nb\r\n>>>>>>> other\r\ny\r\n",
      [{ start: 2, base: null, separator: 4, end: 6 }],
    ],
    // A Markdown heading's underline and a lone end marker are text, not conflicts.
    ["a lone separator", lines("Title", "=======", "body"), []],
    ["an end without a start", lines("a", ">>>>>>> x"), []],
    ["a start that never ends", lines("<<<<<<< HEAD", "a", "=======", "b"), []],
    ["a start and end without a separator", lines("<<<<<<< HEAD", "a", ">>>>>>> x"), []],
    // Longer or shorter runs, and marker characters followed by text, are not markers.
    ["eight marker characters", lines("<<<<<<<< HEAD", "a", "========", "b", ">>>>>>>> x"), []],
    ["six marker characters", lines("<<<<<< HEAD", "a", "======", "b", ">>>>>> x"), []],
    ["markers not at the line start", lines(" <<<<<<< HEAD", "a", " =======", "b", " >>>>>>> x"), []],
    ["a label without a space", lines("<<<<<<<HEAD", "a", "=======", "b", ">>>>>>>x"), []],
    // A start inside an open block restarts it: the earlier line was text.
    [
      "nested-looking start",
      lines("<<<<<<< HEAD", "text <<<<<<<", "<<<<<<< HEAD", "a", "=======", "b", ">>>>>>> x"),
      [{ start: 3, base: null, separator: 5, end: 7 }],
    ],
    // Once the separator is seen, a second "=======" is part of the incoming side.
    [
      "separator inside the incoming side",
      lines("<<<<<<< HEAD", "a", "=======", "Title", "=======", ">>>>>>> x"),
      [{ start: 1, base: null, separator: 3, end: 6 }],
    ],
  ];
  test.each(cases)("%s", (_name, text, expected) => {
    expect(findConflicts(text)).toEqual(expected);
  });
});

describe("moving between conflicts", () => {
  const blocks = findConflicts(TWO_BLOCKS);
  const cases: [string, number, number | null, number | null][] = [
    // name, cursor line, next block's start, previous block's start
    ["above the first", 1, 2, 8],
    ["on the first start", 2, 8, 8],
    ["inside the first", 4, 8, 2],
    ["between the blocks", 7, 8, 2],
    ["inside the second", 9, 2, 8],
    ["below the last", 15, 2, 8],
  ];
  test.each(cases)("%s", (_name, line, next, previous) => {
    expect(nextConflict(blocks, line)?.start ?? null).toBe(next);
    expect(previousConflict(blocks, line)?.start ?? null).toBe(previous);
  });

  test("without conflicts there is nowhere to go", () => {
    expect(nextConflict([], 3)).toBeNull();
    expect(previousConflict([], 3)).toBeNull();
  });

  test("the block under the cursor", () => {
    expect(conflictAt(blocks, 1)).toBeNull();
    expect(conflictAt(blocks, 6)?.start).toBe(2);
    expect(conflictAt(blocks, 10)?.start).toBe(8);
    expect(conflictAt(blocks, 15)).toBeNull();
  });
});

describe("takeSide", () => {
  const [first, second] = findConflicts(TWO_BLOCKS);
  test.each([
    ["current", first, lines("intro", "ours one", "middle")],
    ["incoming", first, lines("intro", "theirs one", "middle")],
    ["both", first, lines("intro", "ours one", "theirs one", "middle")],
  ] as const)("%s side of a block", (side, block, head) => {
    const result = takeSide(TWO_BLOCKS, block, side);
    expect(result.startsWith(head + "\n")).toBe(true);
    // The other block is untouched.
    expect(findConflicts(result)).toHaveLength(1);
  });

  test("the base side of a three-way block is dropped", () => {
    const result = takeSide(TWO_BLOCKS, second, "both");
    expect(result.endsWith(lines("middle", "ours two", "theirs two", "end"))).toBe(true);
    expect(result).not.toContain("base two");
  });

  test("CRLF line ends are kept", () => {
    const text = "x\r\n<<<<<<< HEAD\r\na\r\n=======\r\nb\r\n>>>>>>> other\r\ny\r\n";
    expect(takeSide(text, findConflicts(text)[0], "incoming")).toBe("x\r\nb\r\ny\r\n");
  });

  test("an empty side removes the block", () => {
    const text = lines("x", "<<<<<<< HEAD", "=======", "b", ">>>>>>> other", "y");
    expect(takeSide(text, findConflicts(text)[0], "current")).toBe(lines("x", "y"));
  });
});

describe("takeSideEverywhere", () => {
  const NESTED = lines(
    "<<<<<<< HEAD",
    "<<<<<<< inner",
    "a",
    "=======",
    "b",
    ">>>>>>> inner",
    "=======",
    "c",
    ">>>>>>> outer",
  );
  const cases: [string, string, Side, string, number, number][] = [
    // name, text, side, result, blocks taken, blocks left alone
    ["current of every block", TWO_BLOCKS, "current", lines("intro", "ours one", "middle", "ours two", "end"), 2, 0],
    ["incoming of every block", TWO_BLOCKS, "incoming", lines("intro", "theirs one", "middle", "theirs two", "end"), 2, 0],
    ["both of every block, base dropped", TWO_BLOCKS, "both", lines("intro", "ours one", "theirs one", "middle", "ours two", "theirs two", "end"), 2, 0],
    ["no markers", lines("a", "b"), "incoming", lines("a", "b"), 0, 0],
    [
      "CRLF line ends kept",
      "x\r\n<<<<<<< HEAD\r\na\r\n=======\r\nb\r\n>>>>>>> o\r\ny\r\n<<<<<<< HEAD\r\nc\r\n=======\r\nd\r\n>>>>>>> o\r\n",
      "incoming",
      "x\r\nb\r\ny\r\nd\r\n",
      2,
      0,
    ],
    // The end marker is the last line and has no line end: no carriage return is left dangling.
    ["CRLF block at the very end", "x\r\n<<<<<<< HEAD\r\na\r\n=======\r\nb\r\n>>>>>>> o", "current", "x\r\na", 1, 0],
    ["nested markers left alone", NESTED, "current", NESTED, 0, 1],
    // A start that never ends makes the block after it ambiguous; the clear block after both is taken.
    [
      "broken start left alone, later block taken",
      lines("<<<<<<< HEAD", "a", "=======", "<<<<<<< HEAD", "b", "=======", "c", ">>>>>>> x", "mid", "<<<<<<< HEAD", "d", "=======", "e", ">>>>>>> x"),
      "incoming",
      lines("<<<<<<< HEAD", "a", "=======", "<<<<<<< HEAD", "b", "=======", "c", ">>>>>>> x", "mid", "e"),
      1,
      1,
    ],
    ["lone markers are text", lines("Title", "=======", ">>>>>>> x"), "both", lines("Title", "=======", ">>>>>>> x"), 0, 0],
  ];
  test.each(cases)("%s", (_name, text, side, result, taken, leftAlone) => {
    expect(takeSideEverywhere(text, side)).toEqual({ text: result, taken, leftAlone });
  });
});

test("conflict count text", () => {
  expect(conflictCountText(0)).toBe("No conflicts remaining");
  expect(conflictCountText(1)).toBe("1 conflict remaining");
  expect(conflictCountText(3)).toBe("3 conflicts remaining");
});
