// Each mounted composer's view of its pane: the back end's last composer and BRINDAXEL state, the
// changes still on their way, and the last error to show. One poll for all mounted panes, and an
// early one for a pane the composer driver says has changed.
import { create } from "zustand";
import { api } from "../api";
import { bridgePresent, errorMessage, isAppError, listen } from "../bridge";
import { provisionalMessage, type QueueOp } from "./queue";
import type { AgentScreenState, BrindoConfig, BrindoState, ComposerMessage, ComposerPaneState, PaneStateEntry, SendAnswer } from "./types";
import { checkBrindoConfig, checkMessage, isComposerTarget } from "./validate";

export interface PaneEntry {
  composer: ComposerPaneState | null;
  brindo: BrindoState | null;
  ops: QueueOp[];
  loaded: boolean;
  // Why the pane's state could not be read (shown in place of the queue).
  loadError: string | null;
  // The last refused action, until the user dismisses it or the next action succeeds.
  error: string | null;
  // A short word on what the last action did when it did not do what was asked (not sent now, …).
  notice: string | null;
}

const EMPTY: PaneEntry = { composer: null, brindo: null, ops: [], loaded: false, loadError: null, error: null, notice: null };

export const useComposerPanes = create<{ panes: Record<string, PaneEntry> }>(() => ({ panes: {} }));

export const paneEntry = (target: string): PaneEntry => useComposerPanes.getState().panes[target] ?? EMPTY;

function update(target: string, change: (entry: PaneEntry) => PaneEntry): void {
  useComposerPanes.setState((s) => {
    const before = s.panes[target] ?? EMPTY;
    const after = change(before);
    return after === before ? s : { panes: { ...s.panes, [target]: after } };
  });
}

// The back-end calls the composer makes; tests put their own in place.
export interface ComposerCalls {
  paneStates(targets: string[]): Promise<PaneStateEntry[]>;
  queue(target: string, text: string, interrupt: boolean): Promise<ComposerMessage>;
  edit(id: number, text: string): Promise<ComposerMessage>;
  move(id: number, index: number): Promise<unknown>;
  cancel(id: number): Promise<unknown>;
  pause(target: string, paused: boolean): Promise<unknown>;
  interrupt(target: string): Promise<AgentScreenState>;
  send(target: string, text: string, force: boolean): Promise<SendAnswer>;
  brindoStart(target: string, text: string, config: BrindoConfig): Promise<BrindoState>;
  brindoCancel(target: string): Promise<unknown>;
}

const realCalls: ComposerCalls = {
  paneStates: (targets) => api.composer.pane_states({ targets }),
  queue: (target, text, interrupt) => api.composer.composer_queue({ target, text, interrupt }),
  edit: (id, text) => api.composer.composer_edit({ id, text }),
  move: (id, index) => api.composer.composer_move({ id, index }),
  cancel: (id) => api.composer.composer_cancel({ id }),
  pause: (target, paused) => api.composer.composer_pause({ target, paused }),
  interrupt: (target) => api.composer.composer_interrupt({ target }),
  send: (target, text, force) => api.composer.composer_send({ target, text, force }),
  brindoStart: (target, text, config) => api.brindaxel.brindaxel_start({ target, text, config }),
  brindoCancel: (target) => api.brindaxel.brindaxel_cancel({ target }),
};

let calls: ComposerCalls = realCalls;

export function setComposerCalls(replacement: ComposerCalls | null): void {
  calls = replacement ?? realCalls;
}

// ---- reading the panes ----

// The back end answers at most this many panes per call.
const PANES_PER_CALL = 64;
let nextRead = 1;
// Per pane, the newest read whose answer has been taken: an older answer that arrives late (a poll
// sent before a change) must not put back what the change's own read already showed.
const takenRead = new Map<string, number>();
const lastText = new Map<string, string>();

export async function refreshPanes(targets: string[]): Promise<void> {
  for (let start = 0; start < targets.length; start += PANES_PER_CALL) {
    const chunk = targets.slice(start, start + PANES_PER_CALL);
    const read = nextRead++;
    let answer: PaneStateEntry[];
    try {
      answer = await calls.paneStates(chunk);
    } catch (error) {
      const message = errorMessage(error);
      for (const target of chunk) {
        if ((takenRead.get(target) ?? 0) > read) continue;
        update(target, (e) => (e.loadError === message ? e : { ...e, loadError: message }));
      }
      continue;
    }
    for (const entry of answer ?? []) takeEntry(entry, read);
  }
}

function takeEntry(entry: PaneStateEntry, read: number): void {
  const target = entry.target;
  if ((takenRead.get(target) ?? 0) > read) return;
  takenRead.set(target, read);
  // Idle polls answer the same text: nothing is written and nothing draws again.
  const text = JSON.stringify([entry.composer, entry.brindo]);
  const current = paneEntry(target);
  if (text === lastText.get(target) && current.loaded && current.loadError === null) return;
  lastText.set(target, text);
  update(target, (e) => ({ ...e, composer: entry.composer, brindo: entry.brindo, loaded: true, loadError: null }));
}

// ---- the poll ----

export const POLL_MS = 1000;
const watched = new Map<string, number>();
let pollTimer: ReturnType<typeof setInterval> | null = null;
let eventsHooked = false;

function hookEvents(): void {
  if (eventsHooked || !bridgePresent()) return;
  eventsHooked = true;
  // The driver names the pane whose queue or run it moved on.
  void listen<string>("composer-changed", (target) => {
    if (typeof target === "string" && watched.has(target)) void refreshPanes([target]);
  }).catch(() => {
    eventsHooked = false;
  });
}

export function watchPane(target: string): () => void {
  // One bad name would fail the shared read of every pane, so it is never asked for.
  if (!isComposerTarget(target)) {
    update(target, (e) => ({ ...e, loadError: `not a composer target: ${target}` }));
    return () => {};
  }
  watched.set(target, (watched.get(target) ?? 0) + 1);
  hookEvents();
  void refreshPanes([target]);
  if (!pollTimer) pollTimer = setInterval(() => void refreshPanes([...watched.keys()]), POLL_MS);
  return () => {
    const left = (watched.get(target) ?? 1) - 1;
    if (left > 0) watched.set(target, left);
    else watched.delete(target);
    if (watched.size === 0 && pollTimer) {
      clearInterval(pollTimer);
      pollTimer = null;
    }
  };
}

// ---- changes ----

let nextOp = 1;

const setError = (target: string, error: string | null, notice: string | null = null) =>
  update(target, (e) => (e.error === error && e.notice === notice ? e : { ...e, error, notice }));

export const dismissError = (target: string) => setError(target, null);

// Shows the change at once, makes it, reads the pane again, then lets the stored state speak. A
// refused change drops out of the view (the stored order and text come back) and says why.
async function withOp(target: string, op: QueueOp | null, run: () => Promise<unknown>): Promise<string | null> {
  if (op) update(target, (e) => ({ ...e, ops: [...e.ops, op] }));
  try {
    await run();
    setError(target, null);
    await refreshPanes([target]);
    return null;
  } catch (error) {
    const message = errorMessage(error);
    setError(target, message);
    void refreshPanes([target]);
    return message;
  } finally {
    if (op) update(target, (e) => ({ ...e, ops: e.ops.filter((o) => o.opId !== op.opId) }));
  }
}

// Queues a message; answers null, or why it was not queued (the caller keeps the text then).
export function queueMessage(target: string, raw: string, interrupt: boolean): Promise<string | null> {
  const checked = checkMessage(raw);
  if ("error" in checked) return refuse(target, checked.error);
  const opId = nextOp++;
  const message = provisionalMessage(opId, target, checked.text, interrupt, Date.now());
  return withOp(target, { kind: "queue", opId, message }, () => calls.queue(target, checked.text, interrupt));
}

export function editMessage(target: string, id: number, raw: string): Promise<string | null> {
  const checked = checkMessage(raw);
  if ("error" in checked) return refuse(target, checked.error);
  return withOp(target, { kind: "edit", opId: nextOp++, id, text: checked.text }, () => calls.edit(id, checked.text));
}

export function moveMessage(target: string, id: number, index: number): Promise<string | null> {
  return withOp(target, { kind: "move", opId: nextOp++, id, index: Math.max(0, index) }, () => calls.move(id, Math.max(0, index)));
}

export function cancelMessage(target: string, id: number): Promise<string | null> {
  return withOp(target, { kind: "cancel", opId: nextOp++, id }, () => calls.cancel(id));
}

export function setPaused(target: string, paused: boolean): Promise<string | null> {
  return withOp(target, null, () => calls.pause(target, paused));
}

export function interruptAgent(target: string): Promise<string | null> {
  return withOp(target, null, () => calls.interrupt(target));
}

function refuse(target: string, error: string): Promise<string> {
  setError(target, error);
  return Promise.resolve(error);
}

// A direct send refuses with a conflict either before anything is recorded (a draft in the agent's
// input line) or after the attempt was recorded and typing failed.
export function typingFailed(error: unknown): boolean {
  if (!isAppError(error) || error.kind !== "Conflict") return false;
  return !error.message.includes("so the two are not sent together");
}

const notSentText = (answer: SendAnswer) => `Not sent now: ${answer.screen.reason || answer.screen.state}`;

// Types a new message at once, past the queue. A screen that does not allow it leaves the text with
// the caller (an answer that is not null) and nothing is recorded.
export async function sendDirect(target: string, raw: string, force = false): Promise<string | null> {
  const checked = checkMessage(raw);
  if ("error" in checked) return refuse(target, checked.error);
  let answer: SendAnswer | null = null;
  const error = await withOp(target, null, async () => {
    answer = await calls.send(target, checked.text, force);
  });
  if (error) return error;
  const done = answer as SendAnswer | null;
  if (done && !done.sent) {
    const text = notSentText(done);
    setError(target, null, text);
    return text;
  }
  return null;
}

// Takes a waiting message out of the queue and types it at once. It is withdrawn first, so it can
// never be typed twice; when it cannot be typed now it goes back to its place in the queue.
export async function sendQueuedNow(target: string, message: ComposerMessage, index: number): Promise<string | null> {
  const withdrawn = await cancelMessage(target, message.id);
  if (withdrawn) return withdrawn;
  let answer: SendAnswer | null = null;
  let failure: string | null = null;
  try {
    answer = await calls.send(target, message.text, false);
  } catch (error) {
    failure = errorMessage(error);
    // Typing began and failed: the attempt is in the history as failed with its reason, and
    // queueing the text again could type part of it twice.
    if (typingFailed(error)) {
      setError(target, failure);
      await refreshPanes([target]);
      return failure;
    }
  }
  if (answer?.sent) {
    setError(target, null);
    await refreshPanes([target]);
    return null;
  }
  const why = failure ?? notSentText(answer as unknown as SendAnswer);
  // A refusal before typing recorded nothing: the text goes back where it was.
  try {
    const again = await calls.queue(target, message.text, message.interrupt);
    await calls.move(again.id, index);
  } catch (error) {
    const lost = `${why}; it could not be queued again (${errorMessage(error)}): ${message.text}`;
    setError(target, lost);
    await refreshPanes([target]);
    return lost;
  }
  if (failure) setError(target, `${failure} (kept in the queue)`);
  else setError(target, null, `${why}; kept in the queue`);
  await refreshPanes([target]);
  return why;
}

// ---- BRINDAXEL ----

export async function startBrindo(target: string, raw: string, config: BrindoConfig): Promise<string | null> {
  const checked = checkMessage(raw);
  if ("error" in checked) return refuse(target, checked.error);
  const wrong = checkBrindoConfig(config);
  if (wrong) return refuse(target, wrong);
  return withOp(target, null, async () => {
    const state = await calls.brindoStart(target, checked.text, config);
    update(target, (e) => ({ ...e, brindo: state }));
  });
}

export function cancelBrindo(target: string): Promise<string | null> {
  return withOp(target, null, () => calls.brindoCancel(target));
}

// Tests start from nothing.
export function resetComposerPanes(): void {
  useComposerPanes.setState({ panes: {} });
  takenRead.clear();
  lastText.clear();
}
