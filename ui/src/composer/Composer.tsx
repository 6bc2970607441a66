// The composer of one agent pane: a message box that queues for the agent, the queue with its
// order, edits and removals, the messages' states, pause and interrupt, and the BRINDAXEL switch
// with its run. Only the pane's composer target is needed, so the terminal view and the chat view
// mount it the same way.
import { useEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { ArrowDown, ArrowUp, ListChecks, ListPlus, Pause, Pencil, Play, Send, Square, Trash2, X } from "lucide-react";
import { PaneHeader } from "../layout/header_slot";
import { registerAgentPane, registerAgentPaneExtras } from "../agents/pane_actions";
import { BrindoRun, BrindoSetup, loadLastConfig, saveLastConfig } from "./Brindaxel";
import { MESSAGE_STATE_LABELS, unreadScreenNote } from "./labels";
import { engineName, useEngines } from "../agents/engines";
import { queueRows, recentHistory, type QueueRow } from "./queue";
import { newConversationLine } from "../agents/new_conversation";
import { appendToMessage } from "../agents/append_text";
import {
  cancelMessage,
  dismissError,
  editMessage,
  interruptAgent,
  moveMessage,
  queueMessage,
  sendDirect,
  sendQueuedNow,
  setPaused,
  startBrindo,
  useComposerPanes,
  watchPane,
  type PaneEntry,
} from "./store";
import { ACTIVE_PHASES, type BrindoConfig, type ComposerMessage } from "./types";
import "./composer.css";

export interface ComposerProps {
  // The pane's composer target (its pane id).
  target: string;
  // What to say while no agent terminal is bound to the pane.
  unboundNote?: string;
  // The agent pane whose message box this is, when spoken commands should reach the agent through it
  // (a terminal agent's pane; a chat pane registers its own view instead).
  agentPane?: string;
  // The pane the composer sits in, so that its BRINDAXEL switch can be worked by command.
  pane?: string;
  // The engine of the agent terminal the composer types into, known before the terminal is bound.
  engine?: string | null;
  // Another message box of the pane to take the text from (a chat's): the composer then shows none
  // of its own, so the pane has one box to type in.
  messageBox?: { take(): string; restore(text: string): void };
}

const HISTORY_SHOWN = 20;

export function Composer({ target, unboundNote = "No agent connected yet: messages wait here.", agentPane, pane, engine, messageBox }: ComposerProps) {
  useEffect(() => watchPane(target), [target]);
  const entry = useComposerPanes((s) => s.panes[target]) as PaneEntry | undefined;
  const state = entry?.composer ?? null;
  const run = entry?.brindo ?? null;
  const rows = useMemo(() => queueRows(state, entry?.ops ?? []), [state, entry?.ops]);
  const history = useMemo(() => recentHistory(state, HISTORY_SHOWN), [state]);

  const [text, setText] = useState("");
  const [interrupt, setInterrupt] = useState(false);
  const [brindoOn, setBrindoOn] = useState(false);
  const [config, setConfig] = useState<BrindoConfig>(loadLastConfig);
  const box = useRef<HTMLTextAreaElement>(null);
  const runActive = !!run && ACTIVE_PHASES.has(run.phase);
  // Said before the user types: messages for an agent whose screen cannot be read are never typed.
  useEngines((s) => s.list);
  const unread = unreadScreenNote(engine, engine ? engineName(engine) : "");
  // BRINDAXEL's set-up keeps its own button; only queueing and sending are refused up front.
  const brindoSetup = brindoOn && !runActive;
  const blocked = !!unread && !brindoSetup;

  // The box empties at once; a refused text comes back unless the user has started a new one.
  const submitWith = async (action: (text: string) => Promise<string | null>) => {
    const sent = messageBox ? messageBox.take() : text;
    if (!sent.trim()) {
      if (messageBox && sent) messageBox.restore(sent);
      return;
    }
    if (!messageBox) setText("");
    const refused = await action(sent);
    if (!refused) return;
    if (messageBox) messageBox.restore(sent);
    else setText((now) => (now === "" ? sent : now));
  };
  const submit = () => {
    if (brindoOn && !runActive) {
      saveLastConfig(config);
      return submitWith(async (t) => {
        const refused = await startBrindo(target, t, config);
        if (!refused) setBrindoOn(false);
        return refused;
      });
    }
    if (unread) return;
    return submitWith(async (t) => {
      const refused = await queueMessage(target, t, interrupt);
      if (!refused) setInterrupt(false);
      return refused;
    });
  };
  // Spoken commands read the box as it is when they come, not as it was when the pane was registered.
  const current = useRef({ text, bound: false, unread: null as string | null, engine: null as string | null, queue: (t: string) => queueMessage(target, t, false) });
  current.current = {
    text,
    bound: entry?.composer?.sessionId != null,
    unread,
    engine: entry?.composer?.engine ?? null,
    queue: (t: string) => queueMessage(target, t, interrupt),
  };
  useEffect(() => {
    if (!agentPane) return;
    return registerAgentPane(agentPane, {
      hasText: () => current.current.text.trim() !== "",
      send: async () => {
        const sent = current.current.text;
        if (!sent.trim() || current.current.unread) return false;
        setText("");
        const refused = await current.current.queue(sent);
        if (refused) setText((now) => (now === "" ? sent : now));
        return !refused;
      },
      clear: () => {
        if (!current.current.text) return false;
        setText("");
        return true;
      },
      working: () => current.current.bound,
      stop: async () => {
        await interruptAgent(target);
      },
      // A terminal agent asks its questions in its own screen.
      hasQuestion: () => false,
      answer: async () => false,
      focus: () => box.current?.focus(),
      // Queued like any message, so it reaches the agent at its prompt after the running turn.
      canStartOver: () => current.current.bound && !current.current.unread,
      startOver: async () => !(await queueMessage(target, newConversationLine(current.current.engine), false)),
    });
  }, [agentPane, target]);

  const switchPane = pane ?? agentPane;
  const shared = !!messageBox;
  useEffect(() => {
    if (!switchPane) return;
    const toggleBrindaxel = () => setBrindoOn((on) => !on);
    // With a shared message box, text for the message goes to that box's owner.
    if (shared) return registerAgentPaneExtras(switchPane, { toggleBrindaxel });
    return registerAgentPaneExtras(switchPane, {
      toggleBrindaxel,
      insertText: (added) => {
        setText((now) => appendToMessage(now, added));
        box.current?.focus();
      },
    });
  }, [switchPane, shared]);

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.altKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    if (blocked) return;
    if (e.ctrlKey || e.metaKey) void submitWith((t) => sendDirect(target, t));
    else void submit();
  };

  const bound = state?.sessionId != null;
  const screen = state?.screen ?? null;
  const pendingCount = rows.filter((r) => r.message.state === "pending").length;
  const waiting = pendingCount > 0;
  const brindoSetup_ = brindoOn && !runActive;
  // At rest the composer is one line (the message box with its two buttons); it unfolds while it has
  // the keyboard, a draft, queued messages, a BRINDAXEL set-up or run, or something to say.
  const [focused, setFocused] = useState(false);
  const unfolded = focused || text !== "" || interrupt || rows.length > 0 || brindoOn || !!run || !!entry?.error || !!entry?.notice;
  // The queue's switches sit in the pane's header line (the tab row) when the composer has a pane.
  const headerPane = pane ?? agentPane;
  const switches = (
    <>
      <button
        className="zv-header-icon"
        data-action={state?.paused ? "resume-queue" : "pause-queue"}
        aria-label={state?.paused ? "Resume the queue" : "Pause the queue"}
        title={state?.paused ? "Resume: type the queued messages again when the agent is ready" : "Pause: keep the queued messages until resumed"}
        onClick={() => void setPaused(target, !state?.paused)}
      >
        {state?.paused ? <Play size={14} aria-hidden /> : <Pause size={14} aria-hidden />}
      </button>
      <button
        className="zv-header-icon"
        data-action="interrupt-agent"
        aria-label="Interrupt"
        title="Interrupt: press Esc once in the agent's terminal to stop its current work"
        onClick={() => void interruptAgent(target)}
      >
        <Square size={13} aria-hidden />
      </button>
      <button
        className="zv-header-icon"
        data-action="brindo-toggle"
        aria-pressed={brindoOn}
        aria-label="BRINDAXEL"
        title="BRINDAXEL: give the agent a task and a command that checks it; failures go back to the agent until the command passes"
        onClick={() => setBrindoOn((on) => !on)}
      >
        <ListChecks size={14} aria-hidden />
      </button>
    </>
  );
  const statusNotes = (
    <>
      {!entry?.loaded && !entry?.loadError && <span className="zv-muted">Reading the queue…</span>}
      {entry?.loaded && !bound && !unread && (
        <span className="zv-muted" data-unbound>
          {unboundNote}
        </span>
      )}
      {bound && state && !state.running && <span className="zv-muted">The agent is not running.</span>}
      {waiting && state?.hold && (
        <span className="zc-hold" data-hold title={state.hold}>
          {state.hold}
        </span>
      )}
    </>
  );

  return (
    <div
      className={`zc-composer${unfolded ? " unfolded" : " folded"}`}
      data-composer={target}
      data-paused={state?.paused ?? false}
      data-folded={unfolded ? undefined : ""}
      // A text field of its own holds the keyboard; a button clicked (Queue, Send Now) does not keep
      // the composer open.
      onFocus={(e) => setFocused(e.target.matches("textarea, input, select"))}
      onBlur={(e) => {
        const next = e.relatedTarget as Element | null;
        if (!next || !e.currentTarget.contains(next) || !next.matches("textarea, input, select")) setFocused(false);
      }}
    >
      {headerPane ? (
        <PaneHeader paneId={headerPane} order={1}>
          {switches}
        </PaneHeader>
      ) : (
        <div className="zc-status">{switches}</div>
      )}

      {/* An agent whose screen nobody reads: said before anything is typed, on one line of its own. */}
      {unread && !brindoSetup_ && (
        <div className="zc-status">
          <span className="zc-unread" data-screen-unread="" title={unread}>
            {unread}
          </span>
        </div>
      )}
      {/* What the composer shows above its message box scrolls there; the box itself is always in view. */}
      <div className="zc-above">
        {entry?.loadError && (
          <div className="zc-status">
            <span className="zc-error-text" data-composer-load-error>
              The queue cannot be read: {entry.loadError}
            </span>
          </div>
        )}
        {unfolded && <div className="zc-status zc-notes">{statusNotes}</div>}

        {(entry?.error || entry?.notice) && (
          <div className={entry.error ? "zc-error" : "zc-notice"} data-composer-error={entry.error ? "" : undefined} data-composer-notice={entry.notice ? "" : undefined}>
            <span>{entry.error ?? entry.notice}</span>
            <button className="zc-icon" title="Dismiss" onClick={() => dismissError(target)}>
              <X size={12} aria-hidden />
            </button>
          </div>
        )}

        {run && <BrindoRun target={target} run={run} />}

        {rows.length > 0 && <QueueList target={target} rows={rows} />}

        {brindoSetup_ && <BrindoSetup config={config} onChange={setConfig} />}

        {/* Above the message box: a list that appears or grows must not move the box the user types in. */}
        {unfolded && history.length > 0 && (
          <details className="zc-history" data-list="history">
            <summary>Recent messages ({history.length})</summary>
            <ul>
              {history.map((m) => (
                <li key={m.id} data-message-id={m.id} data-state={m.state}>
                  <span className={`zc-state state-${m.state}`}>{MESSAGE_STATE_LABELS[m.state]}</span>
                  <span className="zc-text">{m.text}</span>
                  {m.state === "failed" && m.lastError && (
                    <span className="zc-error-text" data-last-error>
                      {m.lastError}
                    </span>
                  )}
                </li>
              ))}
            </ul>
          </details>
        )}
      </div>

      {/* The screen's own reading (what the driver waits for before it types), its reason in the tooltip. */}
      <div className={`zc-box${messageBox ? " zc-box-shared" : ""}`} data-screen={screen?.state} title={screen?.reason}>
        {!messageBox && (
          <textarea
            ref={box}
            data-composer-input
            rows={unfolded ? Math.min(6, Math.max(1, text.split("\n").length)) : 1}
            placeholder={
              brindoSetup_
                ? "The task for the agent; it gets a work procedure and the verification command with it"
                : unread
                  ? "ZOLT cannot type for this agent: write to it in its terminal"
                  : "Message: Enter queues, Ctrl+Enter sends now, Shift+Enter adds a line"
            }
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKey}
          />
        )}
        {messageBox && !unread && <span className="zc-notes-inline">{statusNotes}</span>}
        {pendingCount > 0 && (
          <span className="zc-queued" data-queued-count={pendingCount} title="Messages waiting in the queue">
            {pendingCount} queued
          </span>
        )}
        {state?.paused && (
          <span className="zc-paused" data-queue-paused title="The queue is paused: its messages wait until it is resumed">
            Paused
          </span>
        )}
        {unfolded && !brindoSetup_ && (
          <label className="zc-check" title="Stop the agent's current work (one Esc) before this message is typed">
            <input type="checkbox" data-field="interrupt" checked={interrupt} onChange={(e) => setInterrupt(e.target.checked)} />
            <span className="zc-check-text">Interrupt first</span>
          </label>
        )}
        {brindoSetup_ ? (
          <button className="zv-button" data-action="queue-message" disabled={(!messageBox && !text.trim()) || blocked} onClick={() => void submit()}>
            Start BRINDAXEL
          </button>
        ) : (
          <button
            className="zc-action"
            data-action="queue-message"
            aria-label="Queue"
            disabled={(!messageBox && !text.trim()) || blocked}
            title={blocked ? (unread ?? undefined) : messageBox ? "Queue the text of the message box above: typed when the agent is ready" : "Queue: typed when the agent is ready (Enter)"}
            onClick={() => void submit()}
          >
            <ListPlus size={15} aria-hidden />
          </button>
        )}
        {!brindoSetup_ && !messageBox && (
          <button
            className="zc-action"
            data-action="send-message-now"
            aria-label="Send Now"
            disabled={!text.trim() || !!unread}
            title={unread ?? "Send Now: type it into the agent at once, past the queue (Ctrl+Enter)"}
            onClick={() => void submitWith((t) => sendDirect(target, t))}
          >
            <Send size={14} aria-hidden />
          </button>
        )}
      </div>
    </div>
  );
}

function QueueList({ target, rows }: { target: string; rows: QueueRow[] }) {
  const pending = rows.filter((r) => r.message.state === "pending");
  const [editing, setEditing] = useState<{ id: number; text: string } | null>(null);
  const [dragged, setDragged] = useState<number | null>(null);
  const [over, setOver] = useState<number | null>(null);

  const saveEdit = async () => {
    if (!editing) return;
    const refused = await editMessage(target, editing.id, editing.text);
    if (!refused) setEditing(null);
  };
  const onDrop = (e: DragEvent, index: number) => {
    e.preventDefault();
    setOver(null);
    if (dragged !== null) void moveMessage(target, dragged, index);
    setDragged(null);
  };

  return (
    <ol className="zc-queue" data-list="queue">
      {rows.map((row) => {
        const m = row.message;
        const index = pending.findIndex((r) => r.message.id === m.id);
        const isPending = m.state === "pending";
        const provisional = m.id < 0;
        const canChange = isPending && !provisional;
        if (editing?.id === m.id && canChange) {
          return (
            <li key={m.id} className="zc-item editing" data-message-id={m.id} data-state={m.state}>
              <textarea
                data-field="edit-message"
                autoFocus
                value={editing.text}
                rows={Math.min(6, Math.max(1, editing.text.split("\n").length))}
                onChange={(e) => setEditing({ id: m.id, text: e.target.value })}
                onKeyDown={(e) => {
                  if (e.key === "Escape") setEditing(null);
                  if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
                    e.preventDefault();
                    void saveEdit();
                  }
                }}
              />
              <button className="zv-small" data-action="save-edit" onClick={() => void saveEdit()}>
                Save
              </button>
              <button className="zv-small" data-action="cancel-edit" onClick={() => setEditing(null)}>
                Cancel
              </button>
            </li>
          );
        }
        return (
          <li
            key={m.id}
            className={`zc-item${row.unconfirmed ? " unconfirmed" : ""}${over === index && isPending ? " drop" : ""}`}
            data-message-id={m.id}
            data-state={m.state}
            draggable={canChange}
            onDragStart={(e) => {
              setDragged(m.id);
              e.dataTransfer.effectAllowed = "move";
              e.dataTransfer.setData("text/plain", String(m.id));
            }}
            onDragEnd={() => {
              setDragged(null);
              setOver(null);
            }}
            onDragOver={(e) => {
              if (dragged === null || !isPending) return;
              e.preventDefault();
              setOver(index);
            }}
            onDrop={(e) => isPending && onDrop(e, index)}
          >
            <span className={`zc-state state-${m.state}`} data-message-state={m.state}>
              {MESSAGE_STATE_LABELS[m.state]}
            </span>
            {m.interrupt && isPending && (
              <span className="zc-tag" title="Stops the agent's current work before it is typed">
                interrupts
              </span>
            )}
            <span className="zc-text" title={m.text}>
              {m.text}
            </span>
            {isPending && m.lastError && <RetryNote message={m} />}
            {canChange && (
              <span className="zc-item-actions">
                <button className="zc-icon" data-action="move-up" title="Earlier" disabled={index === 0} onClick={() => void moveMessage(target, m.id, index - 1)}>
                  <ArrowUp size={12} aria-hidden />
                </button>
                <button className="zc-icon" data-action="move-down" title="Later" disabled={index === pending.length - 1} onClick={() => void moveMessage(target, m.id, index + 1)}>
                  <ArrowDown size={12} aria-hidden />
                </button>
                <button className="zc-icon" data-action="edit-message" title="Edit" onClick={() => setEditing({ id: m.id, text: m.text })}>
                  <Pencil size={12} aria-hidden />
                </button>
                <button className="zc-icon" data-action="send-queued-now" title="Send now, past the queue" onClick={() => void sendQueuedNow(target, m, index)}>
                  <Send size={12} aria-hidden />
                </button>
                <button className="zc-icon" data-action="remove-message" title="Remove from the queue" onClick={() => void cancelMessage(target, m.id)}>
                  <Trash2 size={12} aria-hidden />
                </button>
              </span>
            )}
          </li>
        );
      })}
    </ol>
  );
}

function RetryNote({ message }: { message: ComposerMessage }) {
  return (
    <span className="zc-retry" title={message.lastError ?? ""}>
      attempt {message.attempts} failed: {message.lastError}
    </span>
  );
}
