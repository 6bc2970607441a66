// For component tests in jsdom: a React root in a fresh element of the document for each test,
// unmounted and removed after it, with React told that updates run inside `act`.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach } from "vitest";

export interface TestRoot {
  readonly root: Root;
  readonly host: HTMLElement;
}

export function rootForEachTest(): TestRoot {
  let root: Root | null = null;
  let host: HTMLElement | null = null;
  beforeAll(() => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  });
  beforeEach(() => {
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root?.unmount());
    host?.remove();
    root = host = null;
  });
  return {
    get root() {
      if (!root) throw new Error("the test root exists only while a test runs");
      return root;
    },
    get host() {
      if (!host) throw new Error("the test root exists only while a test runs");
      return host;
    },
  };
}
