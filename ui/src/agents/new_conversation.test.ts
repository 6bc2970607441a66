import { expect, test } from "vitest";
import { newConversationLine } from "./new_conversation";

test.each([
  ["claude", "/clear"],
  ["gemini", "/clear"],
  ["codex", "/new"],
  [null, "/clear"],
])("an agent CLI %s starts over with %s", (engine, line) => {
  expect(newConversationLine(engine)).toBe(line);
});
