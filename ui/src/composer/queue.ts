// The queue as the user sees it: the back end's last answer with the user's changes that are still on
// their way laid over it, so a reorder, an edit or a removal shows at once and falls back to the
// stored order when the back end refuses it.
import type { ComposerMessage, ComposerPaneState } from "./types";

export type QueueOp =
  | { kind: "queue"; opId: number; message: ComposerMessage }
  | { kind: "edit"; opId: number; id: number; text: string }
  | { kind: "move"; opId: number; id: number; index: number }
  | { kind: "cancel"; opId: number; id: number };

// The list with `id` taken out and put at `index` (past the end: last), as the back end reorders.
export function moveInList<T extends { id: number }>(list: readonly T[], id: number, index: number): T[] {
  const at = list.findIndex((m) => m.id === id);
  if (at < 0) return [...list];
  const rest = list.filter((m) => m.id !== id);
  rest.splice(Math.min(Math.max(0, index), rest.length), 0, list[at]);
  return rest;
}

// The pending messages after the changes still on their way, in the order they were made. A change
// to a message that has left the list (typed meanwhile) changes nothing here; its answer tells.
export function applyOps(pending: readonly ComposerMessage[], ops: readonly QueueOp[]): ComposerMessage[] {
  let list = [...pending];
  for (const op of ops) {
    switch (op.kind) {
      case "queue":
        list.push(op.message);
        break;
      case "edit":
        list = list.map((m) => (m.id === op.id ? { ...m, text: op.text } : m));
        break;
      case "move":
        list = moveInList(list, op.id, op.index);
        break;
      case "cancel":
        list = list.filter((m) => m.id !== op.id);
        break;
    }
  }
  return list;
}

export interface QueueRow {
  message: ComposerMessage;
  // Shown, not yet confirmed by the back end.
  unconfirmed: boolean;
}

// What the queue list shows: the message being typed (if any), then the waiting ones in the order
// they will be typed.
export function queueRows(state: ComposerPaneState | null, ops: readonly QueueOp[]): QueueRow[] {
  if (!state) return ops.filter((o) => o.kind === "queue").map((o) => ({ message: (o as { message: ComposerMessage }).message, unconfirmed: true }));
  const changed = new Set<number>();
  for (const op of ops) changed.add(op.kind === "queue" ? op.message.id : op.id);
  const delivering = state.history.filter((m) => m.state === "delivering");
  const pending = applyOps(state.pending, ops);
  return [
    ...delivering.map((message) => ({ message, unconfirmed: false })),
    ...pending.map((message) => ({ message, unconfirmed: changed.has(message.id) })),
  ];
}

// The finished messages to list under the queue, newest first (the back end answers them so).
export function recentHistory(state: ComposerPaneState | null, limit: number): ComposerMessage[] {
  if (!state) return [];
  return state.history.filter((m) => m.state !== "delivering").slice(0, limit);
}

// A message shown while its queueing is on the way; negative ids never clash with stored ones.
export function provisionalMessage(id: number, target: string, text: string, interrupt: boolean, nowMs: number): ComposerMessage {
  return {
    id: -id,
    target,
    text,
    state: "pending",
    interrupt,
    createdMs: nowMs,
    sentMs: null,
    sessionId: null,
    engine: null,
    attempts: 0,
    lastError: null,
    lastAttemptMs: null,
  };
}
