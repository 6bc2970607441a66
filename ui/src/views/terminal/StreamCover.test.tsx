// @vitest-environment jsdom
import { act } from "react";
import { expect, test } from "vitest";
import { rootForEachTest } from "../../testing/react_root";
import { useAgentActivity } from "../../agents/monitor";
import { useSettingsStore } from "../../settings/effective";
import { StreamCover } from "./StreamCover";

const page = rootForEachTest();

function set(streamMode: boolean, state: string | null): void {
  act(() => {
    useSettingsStore.setState((s) => ({ effective: { ...s.effective, "stream.hideWork": streamMode } }));
    useAgentActivity.setState({ states: state ? { "7": state as never } : {} });
  });
}

const covered = () => page.host.querySelector("[data-stream-cover]") !== null;

test.each([
  [false, "working", false],
  [true, "working", true],
  [true, "waiting", false],
  [true, "idle", false],
  [true, null, false],
])("stream mode %s, agent %s: covered %s", (streamMode, state, expected) => {
  set(streamMode, state);
  act(() => page.root.render(<StreamCover sessionId={7} />));
  expect(covered()).toBe(expected);
});

test("a look at the terminal lasts until the agent's next turn of work", () => {
  set(true, "working");
  act(() => page.root.render(<StreamCover sessionId={7} />));
  act(() => (page.host.querySelector('[data-action="stream-peek"]') as HTMLButtonElement).click());
  expect(covered()).toBe(false);
  // Still the same turn: the terminal stays shown.
  set(true, "working");
  expect(covered()).toBe(false);
  set(true, "waiting");
  set(true, "working");
  expect(covered()).toBe(true);
});

test("switching stream mode on covers a working agent at once", () => {
  set(false, "working");
  act(() => page.root.render(<StreamCover sessionId={7} />));
  expect(covered()).toBe(false);
  set(true, "working");
  expect(covered()).toBe(true);
});
