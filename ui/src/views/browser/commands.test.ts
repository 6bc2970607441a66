import { expect, test } from "vitest";
import { agentsMayUseBrowser, targetBrowserPane } from "./commands";

test.each([
  ["the active Browser pane", { id: "b2", type: "browser" }, ["b1", "b2"], "b2"],
  ["the only Browser pane while an editor is active", { id: "e1", type: "editor" }, ["b1"], "b1"],
  ["none when several are open and none is active", { id: "e1", type: "editor" }, ["b1", "b2"], null],
  ["none without Browser panes", { id: "e1", type: "editor" }, [], null],
  ["the only one when no pane is active", null, ["b1"], "b1"],
] as const)("the commands act on %s", (_name, active, panes, expected) => {
  expect(targetBrowserPane(active, panes)).toBe(expected);
});

test.each([
  [{}, true],
  [{ "browser.agentControl": true }, true],
  [{ "browser.agentControl": false }, false],
  // Only the boolean false turns agents off, as the agents' tools read it.
  [{ "browser.agentControl": "false" }, true],
  [{ "browser.agentControl": 0 }, true],
])("agents may use the browser with %j: %s", (user, expected) => {
  expect(agentsMayUseBrowser(user)).toBe(expected);
});
