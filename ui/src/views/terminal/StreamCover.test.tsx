// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, expect, test } from "vitest";
import { useAgentActivity } from "../../agents/monitor";
import { useSettingsStore } from "../../settings/effective";
import { StreamCover } from "./StreamCover";

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function set(streamMode: boolean, state: string | null): void {
  act(() => {
    useSettingsStore.setState((s) => ({ effective: { ...s.effective, "stream.hideWork": streamMode } }));
    useAgentActivity.setState({ states: state ? { "7": state as never } : {} });
  });
}

const covered = () => host.querySelector("[data-stream-cover]") !== null;

test.each([
  [false, "working", false],
  [true, "working", true],
  [true, "waiting", false],
  [true, "idle", false],
  [true, null, false],
])("stream mode %s, agent %s: covered %s", (streamMode, state, expected) => {
  set(streamMode, state);
  act(() => root.render(<StreamCover sessionId={7} />));
  expect(covered()).toBe(expected);
});

test("a look at the terminal lasts until the agent's next turn of work", () => {
  set(true, "working");
  act(() => root.render(<StreamCover sessionId={7} />));
  act(() => (host.querySelector('[data-action="stream-peek"]') as HTMLButtonElement).click());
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
  act(() => root.render(<StreamCover sessionId={7} />));
  expect(covered()).toBe(false);
  set(true, "working");
  expect(covered()).toBe(true);
});
