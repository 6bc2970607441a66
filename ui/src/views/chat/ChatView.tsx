// The chat view of an agent's session pane: the conversation (history, replay and live events), the
// agent's permission questions, and the message box with its pickers. It starts the session when the
// pane is new, attaches again when the pane is opened on a running one, and detaches when it goes.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ShieldQuestion } from "lucide-react";
import { STATE_LABELS as AGENT_STATE_LABELS } from "../../agents/activity";
import { detectEngines, useEngines } from "../../agents/engines";
import { useAgentActivity } from "../../agents/monitor";
import { registerAgentPane, registerAgentPaneExtras } from "../../agents/pane_actions";
import type { PaneProps } from "../../layout/registry";
import { PaneHeader } from "../../layout/header_slot";
import { setPaneSession } from "../terminal/state";
import { chatChoices, MODES } from "./choices";
import { Composer, type ComposerHandle } from "./Composer";
import type { Item, Question } from "./conversation";
import { estimateHeight, ItemRow, toolSummary } from "./rows";
import { ChatLink, type ChatParams } from "./session";
import { chatSlots } from "./slot";
import { turnMode, turnSummary } from "./turn";
import { VirtualList } from "./VirtualList";
import "./chat.css";

// The link's own words, for the moments the agent activity does not know the session: before it
// starts, when it failed to start or is gone. A live session shows the agent's state as every other
// place does (`agents/activity.ts`).
const LINK_LABELS: Record<string, string> = {
  starting: "Starting",
  exited: "Ended",
  failed: "Not started",
};

// The models the agent said it offers (its answer to the opening request), for the model picker.
function modelsOf(info: unknown): { value: string; label: string }[] {
  const models = info && typeof info === "object" ? (info as { models?: unknown }).models : null;
  if (!Array.isArray(models)) return [];
  return models
    .map((m) => (m && typeof m === "object" ? { value: String((m as { value?: unknown }).value ?? ""), label: String((m as { displayName?: unknown }).displayName ?? "") } : null))
    .filter((m): m is { value: string; label: string } => !!m && m.value !== "");
}

function QuestionCard({ question, answer }: { question: Question; answer(allow: boolean, always: boolean): void }) {
  const summary = toolSummary(question.toolName, question.input);
  const [busy, setBusy] = useState(false);
  const choose = (allow: boolean, always: boolean) => {
    setBusy(true);
    answer(allow, always);
  };
  return (
    <div className="zv-chat-question" data-chat-question={question.requestId}>
      <div className="zv-chat-question-head">
        <ShieldQuestion size={15} aria-hidden />
        <span>
          Allow <strong>{question.toolName}</strong>?
        </span>
      </div>
      {summary && <pre className="zv-chat-question-input">{summary}</pre>}
      <div className="zv-chat-question-buttons">
        <button className="zv-small primary" data-action="chat-allow" disabled={busy} onClick={() => choose(true, false)}>
          Allow
        </button>
        {question.hasSuggestions && (
          <button className="zv-small" data-action="chat-always-allow" disabled={busy} onClick={() => choose(true, true)}>
            Always allow
          </button>
        )}
        <button className="zv-small" data-action="chat-deny" disabled={busy} onClick={() => choose(false, false)}>
          Deny
        </button>
      </div>
    </div>
  );
}

export default function ChatView({ paneId, params, setParams, setTitle }: PaneProps<ChatParams>) {
  const [, setVersion] = useState(0);
  const latest = useRef({ params, setParams });
  // Taken from the pane only when the pane hands new parameters, so a drawing that comes before the
  // pane has them does not undo a change just saved.
  const handed = useRef(params);
  if (handed.current !== params) {
    handed.current = params;
    latest.current.params = params;
  }
  latest.current.setParams = setParams;
  const composer = useRef<ComposerHandle>(null);
  const [dragging, setDragging] = useState(false);

  // Changes saved one after another before the pane draws again build on each other, not on the
  // parameters of the last drawing (which would drop the earlier change).
  const saveParams = (change: Partial<ChatParams>) => {
    const next = { ...latest.current.params, ...change };
    latest.current.params = next;
    latest.current.setParams(next);
  };
  const link = useMemo(() => {
    let scheduled = false;
    return new ChatLink(params, {
      // Events come in bursts (a streamed answer): drawn once per frame.
      changed: () => {
        if (scheduled) return;
        scheduled = true;
        requestAnimationFrame(() => {
          scheduled = false;
          setVersion((v) => v + 1);
        });
      },
      saveParams: (change) => saveParams(change),
    });
    // One link for the life of the pane's view; a new start happens inside it.
  }, []);
  link.setParams(params);

  useEffect(() => {
    void link.open();
    return () => {
      link.close();
      setPaneSession(paneId, null);
    };
  }, [link, paneId]);

  useEffect(() => {
    if (!params.title) setTitle("Agent");
  }, [params.title, setTitle]);

  // The pickers offer what this engine's chat can be switched to, from the page's one detection.
  const engine = useEngines((s) => s.list?.find((e) => e.id === params.agentId));
  useEffect(() => void detectEngines(), []);
  const choices = chatChoices(params.agentId, engine);
  // A Codex chat shows the settings its next turn runs with, as the back end keeps them; other
  // engines show what the pane last asked for.
  const turn = link.turn;
  const shown = {
    model: turn ? (turn.model ?? "") : (params.model ?? ""),
    effort: turn ? (turn.effort ?? "") : (params.effort ?? ""),
    mode: turn ? turnMode(turn, params.mode ?? "", choices.modes.map((m) => m.value), engine?.modeArgs) : (params.mode ?? ""),
  };
  const shownRef = useRef({ shown, choices });
  shownRef.current = { shown, choices };

  const conv = link.conversation;
  const running = link.status === "live" && conv.state !== "exited";
  // The tab's running dot and the close question follow the chat session as they do a terminal.
  useEffect(() => {
    setPaneSession(paneId, {
      sessionId: link.sessionId,
      state: link.status === "connecting" ? "starting" : running ? "running" : link.status === "live" ? "exited" : "disconnected",
      exitCode: conv.exitCode ?? null,
    });
  }, [paneId, link.status, link.sessionId, running, conv.exitCode]);

  // Spoken commands reach this agent through its pane while the view is mounted.
  useEffect(
    () =>
      registerAgentPane(paneId, {
        hasText: () => composer.current?.hasText() ?? false,
        send: async () => (composer.current ? composer.current.submit() : false),
        clear: () => composer.current?.clear() ?? false,
        working: () => link.status === "live" && (link.conversation.state === "working" || link.conversation.state === "needsAnswer"),
        stop: () => link.control("interrupt"),
        hasQuestion: () => link.conversation.questions.length > 0,
        answer: async (allow, always) => {
          const question = link.conversation.questions[0];
          // "Always" exists only where the agent offered a rule to remember.
          if (!question || (always && !question.hasSuggestions)) return false;
          await link.answer(question.requestId, allow, always);
          return true;
        },
        focus: () => composer.current?.focus(),
        canStartOver: () => link.status === "live" && link.conversation.state !== "exited",
        startOver: () => link.startOver(),
      }),
    [link, paneId],
  );

  // The pickers under the message box, the files and a new start, for the commands of the active agent.
  const setModel = (model: string | null) => {
    saveParams({ model });
    void link.control("model", model);
  };
  const setEffort = (effort: string | null) => {
    saveParams({ effort });
    void link.control("effort", effort);
  };
  const setMode = (mode: string | null) => {
    saveParams({ mode });
    void link.control("mode", mode);
  };
  const setters = useRef({ setModel, setEffort, setMode });
  setters.current = { setModel, setEffort, setMode };
  const ended = (): boolean => link.status === "gone" || link.status === "failed" || link.conversation.state === "exited";
  useEffect(
    () =>
      registerAgentPaneExtras(paneId, {
        controls: {
          canControl: () => link.status === "live" && link.conversation.state !== "exited",
          model: () => shownRef.current.shown.model,
          models: () => modelsOf(link.conversation.info),
          effort: () => shownRef.current.shown.effort,
          mode: () => shownRef.current.shown.mode,
          modes: () => shownRef.current.choices.modes,
          efforts: () => shownRef.current.choices.efforts,
          setModel: (model) => setters.current.setModel(model),
          setEffort: (effort) => setters.current.setEffort(effort),
          setMode: (mode) => setters.current.setMode(mode),
        },
        attachPath: async (path) => {
          if (!composer.current) throw new Error("the message box is not shown");
          if (!(await composer.current.attachPath(path))) throw new Error(`could not attach ${path}`);
        },
        attachFiles: (files) => composer.current?.addFiles(files),
        insertText: (text) => composer.current?.insertText(text),
        resumable: ended,
        resume: () => link.restart(),
      }),
    // The link lives as long as the view; `ended` reads it afresh on every call.
    [link, paneId],
  );

  // The list is told of changes by a new array (the conversation changes its own in place).
  const items = useMemo(() => conv.items.slice(), [conv.version]);
  const render = useCallback((item: Item) => <ItemRow item={item} />, []);
  const onNearTop = useCallback(() => link.loadOlder(), [link]);

  const state = link.status === "live" ? conv.state : link.status === "connecting" ? "starting" : link.status === "failed" ? "failed" : "exited";
  const working = running && (conv.state === "working" || conv.state === "needsAnswer");
  const agentNow = useAgentActivity((s) => (link.status === "live" && link.sessionId !== null ? s.states[String(link.sessionId)] : undefined));
  const slots = chatSlots();
  const messageBox = useMemo(
    () => ({ take: () => composer.current?.takeText() ?? "", restore: (text: string) => composer.current?.restoreText(text) }),
    [],
  );

  const header = (
    <div className="zv-chat-top">
      {link.historyLoading && <div className="zv-muted zv-chat-history-note">Reading earlier messages…</div>}
      {!link.historyLoading && link.historyMore && <div className="zv-muted zv-chat-history-note">Scroll up for earlier messages</div>}
    </div>
  );

  return (
    <div
      className={`zv-pane zv-chat${dragging ? " dropping" : ""}`}
      data-pane="session"
      data-kind="agent"
      data-view="chat"
      data-agent={params.agentId ?? undefined}
      data-chat-state={state}
      data-session-id={link.sessionId ?? undefined}
      onDragOver={(e) => {
        if (!e.dataTransfer.types.includes("Files")) return;
        e.preventDefault();
        setDragging(true);
      }}
      onDragLeave={(e) => {
        if (e.currentTarget === e.target) setDragging(false);
      }}
      onDrop={(e) => {
        setDragging(false);
        const files = [...e.dataTransfer.files];
        if (!files.length) return;
        e.preventDefault();
        composer.current?.addFiles(files);
      }}
    >
      <PaneHeader paneId={paneId}>
        <div className="zv-session-header">
          {agentNow ? (
            <span className={`zv-agent-state state-${agentNow}`} data-agent-state={agentNow} data-chat-state-label="">
              {AGENT_STATE_LABELS[agentNow]}
            </span>
          ) : (
            <span className={`zv-agent-state state-${state}`} data-chat-state-label="">
              {LINK_LABELS[state] ?? LINK_LABELS.starting}
            </span>
          )}
          {link.sessionId !== null && <span className="zv-muted">#{link.sessionId}</span>}
          {conv.model && <span className="zv-muted">{conv.model}</span>}
          {turn && (
            <span className="zv-muted" data-chat-turn="">
              {turnSummary(turn, MODES.find((m) => m.value === shown.mode)?.label ?? "")}
            </span>
          )}
          {params.cwd && (
            <span className="zv-header-text zv-session-cwd" data-session-cwd={params.cwd} title={params.worktreeId ? `This agent works in a git worktree of its own: ${params.cwd}` : params.cwd}>
              {params.cwd}
            </span>
          )}
          {(link.status === "gone" || link.status === "failed" || conv.state === "exited") && (
            <button className="zv-small" data-action="start-agent-again" title={link.conversationId ? "Continue Conversation" : "Start Again"} onClick={() => void link.restart()}>
              {link.conversationId ? "Continue Conversation" : "Start Again"}
            </button>
          )}
        </div>
      </PaneHeader>
      <VirtualList className="zv-chat-list" items={items} estimate={estimateHeight} render={render} onNearTop={onNearTop} header={header} />
      {link.status === "connecting" && conv.items.length === 0 && <div className="zv-muted zv-pad zv-chat-empty">Starting the agent…</div>}
      {link.status === "gone" && conv.items.length === 0 && !link.historyLoading && (
        <div className="zv-muted zv-pad zv-chat-empty">This agent is no longer running. Send a message to start it again.</div>
      )}
      {link.error && (
        <div className="zv-chat-banner" data-chat-error="">
          <span>{link.error}</span>
          <button className="zv-icon-button" aria-label="Dismiss" onClick={() => link.dismissError()}>
            ×
          </button>
        </div>
      )}
      {conv.questions.map((q) => (
        <QuestionCard key={q.requestId} question={q} answer={(allow, always) => void link.answer(q.requestId, allow, always)} />
      ))}
      <Composer
        ref={composer}
        send={(text, images, documents, shown) => link.send(text, images, documents, shown)}
        working={working}
        running={running}
        canControl={running}
        interrupt={() => void link.control("interrupt")}
        stop={() => void link.control("stop")}
        model={shown.model}
        models={modelsOf(conv.info)}
        setModel={setModel}
        effort={shown.effort}
        setEffort={setEffort}
        mode={shown.mode}
        setMode={setMode}
        modes={choices.modes}
        modeNote={choices.modeNote}
        efforts={choices.efforts}
      />
      <div className="zv-chat-slot" data-chat-slot="">
        {slots.map(({ id, component: Slot }) => (
          <Slot key={id} paneId={paneId} sessionId={link.sessionId} agentId={params.agentId ?? null} messageBox={messageBox} />
        ))}
      </div>
    </div>
  );
}
