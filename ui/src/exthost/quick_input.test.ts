import { beforeEach, describe, expect, it } from "vitest";
import {
  acceptQuickInput,
  dismissQuickInput,
  hideQuickInput,
  moveActive,
  setQuickEventSender,
  showQuickInput,
  toggleSelected,
  typeValue,
  updateQuickInput,
  useQuickInput,
  visibleItems,
} from "./quick_input";

let events: [string, string, unknown][] = [];
const last = <T,>(list: T[]) => list[list.length - 1];

const fruits = [
  { index: 0, label: "Fruits", separator: true },
  { index: 1, label: "apple", description: "red" },
  { index: 2, label: "banana", detail: "yellow" },
  { index: 3, label: "cherry", description: "dark red" },
  { index: 4, label: "Create new…", alwaysShow: true },
];

beforeEach(() => {
  events = [];
  useQuickInput.setState({ input: null, seq: 0 });
  setQuickEventSender((handle, kind, payload) => events.push([handle, kind, payload]));
});

const input = () => useQuickInput.getState().input!;

describe("an extension's quick pick", () => {
  it("starts on the first item that is not a separator and tells the host", () => {
    showQuickInput("q1", { type: "quickPick", items: fruits, placeholder: "Pick" });
    expect(input().active).toBe(1);
    expect(events).toEqual([["q1", "active", [1]]]);
  });

  it("filters by label, keeps items that always show, and matches descriptions only when asked", () => {
    showQuickInput("q1", { type: "quickPick", items: fruits });
    const labels = () => visibleItems(input()).map((i) => i.label);
    typeValue("red");
    expect(labels()).toEqual(["Create new…"]);
    updateQuickInput("q1", { matchOnDescription: true });
    expect(labels()).toEqual(["apple", "cherry", "Create new…"]);
    typeValue("ban");
    expect(labels()).toEqual(["banana", "Create new…"]);
    // The active item left the list: the first shown one is active, and the host hears both changes.
    expect(input().active).toBe(2);
    expect(events.filter(([, kind]) => kind === "value").map(([, , v]) => v)).toEqual(["red", "ban"]);
    expect(last(events.filter(([, kind]) => kind === "active"))).toEqual(["q1", "active", [2]]);
  });

  it("moves with the keys, wrapping and skipping separators, and accepts the active item", () => {
    showQuickInput("q1", { type: "quickPick", items: fruits });
    moveActive(1);
    moveActive(1);
    expect(input().active).toBe(3);
    moveActive(2);
    expect(input().active).toBe(1);
    moveActive(-1);
    expect(input().active).toBe(4);
    acceptQuickInput();
    expect(last(events)).toEqual(["q1", "accept", { active: [4], selection: [4] }]);
    // The host closes it, not the page.
    expect(useQuickInput.getState().input).not.toBeNull();
    hideQuickInput("q1");
    expect(useQuickInput.getState().input).toBeNull();
  });

  it("accepts nothing while nothing matches", () => {
    showQuickInput("q1", { type: "quickPick", items: fruits.slice(0, 4) });
    typeValue("zzz");
    events = [];
    acceptQuickInput();
    expect(events).toEqual([]);
  });

  it("a multiple pick answers the checked items, starting from those the host selected", () => {
    showQuickInput("q1", { type: "quickPick", canSelectMany: true, items: fruits });
    updateQuickInput("q1", { selectedItems: [2] });
    toggleSelected(3);
    toggleSelected(2);
    toggleSelected(1);
    expect(last(events.filter(([, kind]) => kind === "selection"))).toEqual(["q1", "selection", [1, 3]]);
    acceptQuickInput();
    expect(last(events)).toEqual(["q1", "accept", { active: [1], selection: [1, 3] }]);
  });

  it("items that arrive later keep the active one when it is still there", () => {
    showQuickInput("q1", { type: "quickPick", items: [], busy: true });
    expect(input().active).toBeNull();
    updateQuickInput("q1", { items: fruits, busy: false });
    moveActive(1);
    updateQuickInput("q1", { items: fruits.slice(0, 3) });
    expect(input().active).toBe(2);
    updateQuickInput("q1", { items: fruits.slice(0, 2) });
    expect(input().active).toBe(1);
  });

  it("closed by the user or replaced by another, the host hears it is hidden; a stale hide changes nothing", () => {
    showQuickInput("q1", { type: "quickPick", items: fruits });
    showQuickInput("q2", { type: "inputBox", value: "x" });
    expect(events).toContainEqual(["q1", "hidden", null]);
    hideQuickInput("q1");
    expect(input().handle).toBe("q2");
    dismissQuickInput();
    expect(last(events)).toEqual(["q2", "hidden", null]);
    expect(useQuickInput.getState().input).toBeNull();
  });
});

describe("an extension's input box", () => {
  it("sends each value and accepts with the value; the host's message shows", () => {
    showQuickInput("b1", { type: "inputBox", value: "start", prompt: "Name" });
    typeValue("Ada");
    updateQuickInput("b1", { validationMessage: "Too short" });
    expect(input().validationMessage).toBe("Too short");
    acceptQuickInput();
    expect(events).toEqual([
      ["b1", "value", "Ada"],
      ["b1", "accept", { value: "Ada" }],
    ]);
  });

  it("a disabled box accepts nothing", () => {
    showQuickInput("b1", { type: "inputBox", enabled: false });
    acceptQuickInput();
    expect(events).toEqual([]);
  });
});
