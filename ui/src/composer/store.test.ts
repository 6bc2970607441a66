import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { queueRows } from "./queue";
import {
  cancelMessage,
  editMessage,
  moveMessage,
  paneEntry,
  queueMessage,
  refreshPanes,
  resetComposerPanes,
  sendQueuedNow,
  setComposerCalls,
  startBrindo,
  watchPane,
  type ComposerCalls,
} from "./store";
import type { AgentScreenState, BrindoConfig, ComposerMessage, PaneStateEntry, SendAnswer } from "./types";

const T = "session-abc-1";

// A back end holding one pane's queue the way the store keeps it: positions by list order, final
// messages in the history, refusals as the command errors.
class FakeBackEnd implements ComposerCalls {
  pending: ComposerMessage[] = [];
  history: ComposerMessage[] = [];
  nextId = 1;
  screen: AgentScreenState = { state: "prompt", reason: "input prompt on screen" };
  calls: string[] = [];
  // The next call of this name is refused with this error.
  refuse = new Map<string, { kind: string; message: string }>();
  // Held answers of pane_states, released by the test.
  holdReads = false;
  heldReads: (() => void)[] = [];

  private check(name: string) {
    this.calls.push(name);
    const error = this.refuse.get(name);
    if (error) {
      this.refuse.delete(name);
      throw error;
    }
  }
  private find(id: number) {
    const at = this.pending.findIndex((m) => m.id === id);
    if (at < 0) {
      const gone = this.history.find((m) => m.id === id);
      throw gone ? { kind: "Conflict", message: `message ${id} is already ${gone.state}` } : { kind: "NotFound", message: `not found: queued message ${id}` };
    }
    return at;
  }
  make(text: string, state: ComposerMessage["state"] = "pending", interrupt = false): ComposerMessage {
    return { id: this.nextId++, target: T, text, state, interrupt, createdMs: 0, sentMs: null, sessionId: null, engine: null, attempts: 0, lastError: null, lastAttemptMs: null };
  }
  async paneStates(targets: string[]): Promise<PaneStateEntry[]> {
    this.check("pane_states");
    const answer = targets.map((target) => ({
      target,
      composer: { target, sessionId: 1, engine: "claude", running: true, paused: false, pending: structuredClone(this.pending), history: structuredClone(this.history), screen: this.screen, hold: null },
      brindo: null,
    }));
    if (this.holdReads) await new Promise<void>((resolve) => this.heldReads.push(resolve));
    return answer;
  }
  async queue(_target: string, text: string, interrupt: boolean) {
    this.check("composer_queue");
    const m = this.make(text, "pending", interrupt);
    this.pending.push(m);
    return m;
  }
  async edit(id: number, text: string) {
    this.check("composer_edit");
    const m = this.pending[this.find(id)];
    m.text = text;
    return m;
  }
  async move(id: number, index: number) {
    this.check("composer_move");
    const [m] = this.pending.splice(this.find(id), 1);
    this.pending.splice(Math.min(index, this.pending.length), 0, m);
    return null;
  }
  async cancel(id: number) {
    this.check("composer_cancel");
    const [m] = this.pending.splice(this.find(id), 1);
    this.history.unshift({ ...m, state: "cancelled" });
    return null;
  }
  async pause() {
    this.check("composer_pause");
    return null;
  }
  async interrupt() {
    this.check("composer_interrupt");
    return this.screen;
  }
  async send(_target: string, text: string): Promise<SendAnswer> {
    this.check("composer_send");
    if (this.screen.state !== "prompt") return { sent: false, message: null, screen: this.screen };
    const m = { ...this.make(text), state: "sent" as const };
    this.history.unshift(m);
    return { sent: true, message: m, screen: this.screen };
  }
  async brindoStart(): Promise<never> {
    this.check("brindaxel_start");
    throw { kind: "InvalidInput", message: "invalid input: no running agent in this pane" };
  }
  async brindoCancel() {
    this.check("brindaxel_cancel");
    return null;
  }
}

let back: FakeBackEnd;
const view = () => queueRows(paneEntry(T).composer, paneEntry(T).ops).map((r) => r.message.text);

beforeEach(async () => {
  resetComposerPanes();
  back = new FakeBackEnd();
  setComposerCalls(back);
  back.pending = [back.make("one"), back.make("two"), back.make("three")];
  await refreshPanes([T]);
});
afterEach(() => setComposerCalls(null));

describe("changes shown at once and confirmed", () => {
  it("a move shows before the back end answers and stays as stored", async () => {
    const done = moveMessage(T, 3, 0);
    expect(view()).toEqual(["three", "one", "two"]);
    expect(await done).toBeNull();
    expect(paneEntry(T).ops).toEqual([]);
    expect(view()).toEqual(["three", "one", "two"]);
  });

  it("a queued message shows as unconfirmed, then as the stored one", async () => {
    const done = queueMessage(T, "  four\r\n", false);
    const rows = queueRows(paneEntry(T).composer, paneEntry(T).ops);
    expect(rows[rows.length - 1]).toMatchObject({ unconfirmed: true, message: { text: "four" } });
    expect(await done).toBeNull();
    expect(back.pending[back.pending.length - 1]?.text).toBe("four");
    const after = queueRows(paneEntry(T).composer, paneEntry(T).ops);
    expect(after[after.length - 1]).toMatchObject({ unconfirmed: false, message: { id: 4 } });
  });
});

describe("refused changes roll back", () => {
  const table: [string, () => Promise<string | null>, string, string[]][] = [
    ["an edit of a message the driver took", () => editMessage(T, 1, "changed"), "composer_edit", ["one", "two", "three"]],
    ["a move refused by the store", () => moveMessage(T, 3, 0), "composer_move", ["one", "two", "three"]],
    ["a removal refused", () => cancelMessage(T, 2), "composer_cancel", ["one", "two", "three"]],
    ["a queueing refused", () => queueMessage(T, "four", false), "composer_queue", ["one", "two", "three"]],
  ];
  it.each(table)("%s", async (_name, action, command, expected) => {
    back.refuse.set(command, { kind: "Conflict", message: "message 1 is already delivering" });
    const done = action();
    expect(view()).not.toEqual(expected);
    expect(await done).toBe("message 1 is already delivering");
    expect(view()).toEqual(expected);
    expect(paneEntry(T).error).toBe("message 1 is already delivering");
  });

  it("a message the driver took meanwhile is refused by the back end and shown as it is", async () => {
    // The driver claims "one" between the read and the edit.
    const [taken] = back.pending.splice(0, 1);
    back.history.unshift({ ...taken, state: "delivering" });
    expect(await editMessage(T, 1, "changed")).toBe("message 1 is already delivering");
    await refreshPanes([T]);
    expect(queueRows(paneEntry(T).composer, []).map((r) => [r.message.text, r.message.state])).toEqual([
      ["one", "delivering"],
      ["two", "pending"],
      ["three", "pending"],
    ]);
  });

  it("a text the back end would refuse is not sent at all", async () => {
    expect(await queueMessage(T, "   ", false)).toBe("the message is empty");
    expect(await editMessage(T, 1, "bell\u0007")).toBe("the message contains control characters");
    const config: BrindoConfig = { command: "make test", maxRounds: 7, timeoutSecs: 60, focus: "general" };
    expect(await startBrindo(T, "do it", config)).toBe("at most 5 correction rounds");
    expect(back.calls.filter((c) => c !== "pane_states")).toEqual([]);
  });
});

describe("reads", () => {
  it("an older read that answers late does not put back what a newer read showed", async () => {
    back.holdReads = true;
    const old = refreshPanes([T]);
    back.holdReads = false;
    await moveMessage(T, 3, 0);
    expect(view()).toEqual(["three", "one", "two"]);
    back.heldReads.forEach((release) => release());
    await old;
    expect(view()).toEqual(["three", "one", "two"]);
  });

  it("an unchanged answer leaves the store alone", async () => {
    const before = paneEntry(T);
    await refreshPanes([T]);
    expect(paneEntry(T)).toBe(before);
  });

  it("a failed read says why", async () => {
    back.refuse.set("pane_states", { kind: "Internal", message: "Command pane_states not found" });
    await refreshPanes([T]);
    expect(paneEntry(T).loadError).toBe("Command pane_states not found");
    await refreshPanes([T]);
    expect(paneEntry(T).loadError).toBeNull();
  });
});

describe("sending a queued message now", () => {
  it("types it and leaves it out of the queue", async () => {
    expect(await sendQueuedNow(T, back.pending[1], 1)).toBeNull();
    expect(view()).toEqual(["one", "three"]);
    expect(back.history.map((m) => [m.text, m.state])).toEqual([
      ["two", "sent"],
      ["two", "cancelled"],
    ]);
  });

  it("puts it back in its place when the agent is busy", async () => {
    back.screen = { state: "busy", reason: "the agent is working" };
    expect(await sendQueuedNow(T, back.pending[1], 1)).toBe("Not sent now: the agent is working");
    expect(view()).toEqual(["one", "two", "three"]);
    expect(paneEntry(T).notice).toBe("Not sent now: the agent is working; kept in the queue");
  });

  it("puts it back when a draft in the agent's input line refuses it", async () => {
    back.refuse.set("composer_send", { kind: "Conflict", message: "Not sent: draft. Send or clear it in the agent's terminal first, so the two are not sent together." });
    await sendQueuedNow(T, back.pending[0], 0);
    expect(view()).toEqual(["one", "two", "three"]);
  });

  it("does not queue it again when typing failed, so it cannot be typed twice", async () => {
    back.refuse.set("composer_send", { kind: "Conflict", message: "Not sent: the screen did not change." });
    expect(await sendQueuedNow(T, back.pending[0], 0)).toBe("Not sent: the screen did not change.");
    expect(view()).toEqual(["two", "three"]);
    expect(back.calls).not.toContain("composer_queue");
  });
});

describe("watching panes", () => {
  it("never asks for a pane whose name the back end would refuse, so the shared read keeps working", async () => {
    const stop = watchPane("bad target");
    expect(paneEntry("bad target").loadError).toBe("not a composer target: bad target");
    const before = back.calls.length;
    await refreshPanes([T]);
    expect(back.calls.slice(before)).toEqual(["pane_states"]);
    stop();
  });
});
