// @vitest-environment jsdom
import { act } from "react";
import { expect, test } from "vitest";
import { rootForEachTest } from "../../testing/react_root";
import { useSettingsStore } from "../../settings/effective";
import type { Item } from "./conversation";
import { ItemRow } from "./rows";

const page = rootForEachTest();

const tool: Item = { kind: "tool", key: "t1", id: "call-1", name: "Bash", input: { command: "ls -la" }, result: { content: "a.txt", isError: false } } as Item;

function toolRowOpen(focusView: boolean | undefined): boolean {
  const effective = { ...useSettingsStore.getState().effective };
  if (focusView === undefined) delete effective["chat.focusView"];
  else effective["chat.focusView"] = focusView;
  useSettingsStore.setState({ effective });
  act(() => page.root.render(<ItemRow item={tool} />));
  const details = page.host.querySelector("details[data-tool]") as HTMLDetailsElement;
  return details.open;
}

test.each([
  // The focus view is on unless switched off: tool calls stay folded to their one line.
  [undefined, false],
  [true, false],
  [false, true],
])("focus view %s: tool call shown open %s", (focusView, open) => {
  expect(toolRowOpen(focusView)).toBe(open);
});
