import { describe, expect, it } from "vitest";
import { applyOps, moveInList, provisionalMessage, queueRows, recentHistory, type QueueOp } from "./queue";
import type { ComposerMessage, ComposerPaneState, MessageState } from "./types";

function msg(id: number, text = `m${id}`, state: MessageState = "pending"): ComposerMessage {
  return { id, target: "pane", text, state, interrupt: false, createdMs: id, sentMs: null, sessionId: null, engine: null, attempts: 0, lastError: null, lastAttemptMs: null };
}

function paneState(pending: ComposerMessage[], history: ComposerMessage[] = []): ComposerPaneState {
  return { target: "pane", sessionId: 3, engine: "claude", running: true, paused: false, pending, history, screen: null, hold: null };
}

const ids = (list: { id: number }[]) => list.map((m) => m.id);

describe("moveInList", () => {
  const list = [msg(1), msg(2), msg(3), msg(4)];
  const cases: [string, number, number, number[]][] = [
    ["to the front", 3, 0, [3, 1, 2, 4]],
    ["one down", 1, 1, [2, 1, 3, 4]],
    ["to the end", 1, 3, [2, 3, 4, 1]],
    ["past the end puts it last", 2, 99, [1, 3, 4, 2]],
    ["a negative index puts it first", 4, -1, [4, 1, 2, 3]],
    ["an unknown id changes nothing", 9, 0, [1, 2, 3, 4]],
  ];
  it.each(cases)("%s", (_name, id, index, expected) => {
    expect(ids(moveInList(list, id, index))).toEqual(expected);
    expect(ids(list)).toEqual([1, 2, 3, 4]);
  });
});

describe("applyOps", () => {
  const pending = [msg(1), msg(2), msg(3)];
  it("lays the changes over the stored queue in the order they were made", () => {
    const ops: QueueOp[] = [
      { kind: "queue", opId: 1, message: provisionalMessage(1, "pane", "new", false, 0) },
      { kind: "move", opId: 2, id: -1, index: 0 },
      { kind: "edit", opId: 3, id: 2, text: "changed" },
      { kind: "cancel", opId: 4, id: 3 },
    ];
    const view = applyOps(pending, ops);
    expect(ids(view)).toEqual([-1, 1, 2]);
    expect(view.map((m) => m.text)).toEqual(["new", "m1", "changed"]);
    // The stored records are not changed in place.
    expect(pending[1].text).toBe("m2");
  });
  it("ignores a change to a message that has left the queue", () => {
    expect(ids(applyOps([msg(2)], [{ kind: "edit", opId: 1, id: 1, text: "x" }, { kind: "move", opId: 2, id: 1, index: 0 }]))).toEqual([2]);
  });
});

describe("queueRows", () => {
  it("shows the message being typed first, then the waiting ones, marking unconfirmed changes", () => {
    const state = paneState([msg(4), msg(5)], [msg(3, "typing", "delivering"), msg(2, "done", "sent"), msg(1, "bad", "failed")]);
    const rows = queueRows(state, [{ kind: "move", opId: 1, id: 5, index: 0 }]);
    expect(rows.map((r) => [r.message.id, r.message.state, r.unconfirmed])).toEqual([
      [3, "delivering", false],
      [5, "pending", true],
      [4, "pending", false],
    ]);
  });
  it("shows a message being queued before the pane was first read", () => {
    const rows = queueRows(null, [{ kind: "queue", opId: 7, message: provisionalMessage(7, "pane", "early", false, 0) }]);
    expect(rows.map((r) => [r.message.text, r.unconfirmed])).toEqual([["early", true]]);
  });
  it("lists finished messages newest first without the one being typed", () => {
    const state = paneState([], [msg(9, "t", "delivering"), msg(8, "a", "sent"), msg(7, "b", "failed"), msg(6, "c", "cancelled")]);
    expect(ids(recentHistory(state, 2))).toEqual([8, 7]);
  });
});
