import { expect, it } from "vitest";
import { isAutomaticReply } from "./replies";

it.each([
  ["\x1b[12;40R", true],
  ["\x1b[?1;2c", true],
  ["\x1b[>0;276;0c", true],
  ["\x1b]11;rgb:1818/1818/1818\x1b\\", true],
  ["\x1b]10;rgb:cccc/cccc/cccc\x07", true],
  ["\x1bP1$r0m\x1b\\", true],
  ["\x1b[?2004;2$y", true],
  ["\x1b[0n", true],
  ["ls\r", false],
  ["a", false],
  ["\x1b[A", false],
  ["\x1b[1;5C", false],
  ["\x1b", false],
])("%j is an automatic reply: %s", (data, expected) => {
  expect(isAutomaticReply(data)).toBe(expected);
});
