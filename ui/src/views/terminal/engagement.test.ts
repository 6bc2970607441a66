import { afterEach, expect, it } from "vitest";
import { ENGAGED_PANES, engage, forget, isEngaged, resetEngagement } from "./engagement";

afterEach(() => resetEngagement());

function pane() {
  const p = { behind: 0, fellBehind: () => (p.behind += 1) };
  return p;
}

it("keeps the panes worked in last and tells the one that falls out", () => {
  const panes = Array.from({ length: ENGAGED_PANES + 2 }, pane);
  for (const p of panes) engage(p);
  expect(panes.map((p) => p.behind)).toEqual(panes.map((_, i) => (i < 2 ? 1 : 0)));
  expect(panes.map(isEngaged)).toEqual(panes.map((_, i) => i >= 2));
});

it("working in a kept pane again moves it to the front without telling anyone", () => {
  const [a, b, c] = [pane(), pane(), pane()];
  engage(a);
  engage(b);
  engage(a);
  engage(a);
  expect([a.behind, b.behind]).toEqual([0, 0]);
  engage(c);
  expect([a.behind, b.behind]).toEqual([0, 1]);
});

it("a pane that went away leaves its place", () => {
  const [a, b, c] = [pane(), pane(), pane()];
  engage(a);
  engage(b);
  forget(a);
  engage(c);
  expect([a.behind, b.behind, c.behind]).toEqual([0, 0, 0]);
  expect(isEngaged(a)).toBe(false);
});
