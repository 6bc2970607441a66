// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, expect, test } from "vitest";
import { useSettingsStore } from "../../settings/effective";
import type { Item } from "./conversation";
import { ItemRow } from "./rows";

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

const tool: Item = { kind: "tool", key: "t1", id: "call-1", name: "Bash", input: { command: "ls -la" }, result: { content: "a.txt", isError: false } } as Item;

function toolRowOpen(focusView: boolean | undefined): boolean {
  const effective = { ...useSettingsStore.getState().effective };
  if (focusView === undefined) delete effective["chat.focusView"];
  else effective["chat.focusView"] = focusView;
  useSettingsStore.setState({ effective });
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<ItemRow item={tool} />));
  const details = host.querySelector("details[data-tool]") as HTMLDetailsElement;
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
