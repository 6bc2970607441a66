// One chat pane's link to its chat session: starts the session or attaches to it again with the
// replay of its events, follows its channel, reads the conversation's history backwards, and sends
// what the user types. When the session is gone (the program restarted, or it was stopped), the pane
// still shows the history, and the next message continues the conversation in a new session.

import { api, type AgentMode, type ChatImage, type ChatSessionInfo, type ChatStartArgs, type ReasoningEffort } from "../../api";
import { Channel, errorMessage } from "../../bridge";
import type { ShellParams } from "../terminal/open";
import { Conversation, oldestTimestamp, type ChatEvent } from "./conversation";
import { turnOf, type CodexTurn } from "./turn";

export type ChatParams = ShellParams;

export type { ChatImage, ChatSessionInfo };

export type LinkStatus = "connecting" | "live" | "gone" | "failed";

// A page of history holds at most this many entries; a fuller page means there may be more before it.
const HISTORY_PAGE = 4000;

const text = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v : null);

export function startArgs(params: ChatParams): Omit<ChatStartArgs, "onEvent"> {
  return {
    agentId: params.agentId ?? "",
    cwd: text(params.cwd),
    resume: params.resume === true,
    profileId: typeof params.profileId === "number" ? params.profileId : null,
    task: text(params.task),
    mode: text(params.mode) as AgentMode | null,
    effort: text(params.effort) as ReasoningEffort | null,
    model: text(params.model),
    conversationId: text(params.conversationId),
    fork: params.fork === true,
    worktreeId: text(params.worktreeId),
  };
}

// Whether an attach answer is this pane's session and not a later one under the same number.
export function isSameSession(params: ChatParams, meta: ChatSessionInfo): boolean {
  if (params.agentId && meta.agentId !== params.agentId) return false;
  if (typeof params.chatStartedMs === "number" && meta.startedMs !== params.chatStartedMs) return false;
  return true;
}

export interface LinkHooks {
  changed(): void;
  saveParams(change: Partial<ChatParams>): void;
}

export class ChatLink {
  readonly conversation = new Conversation();
  status: LinkStatus = "connecting";
  error: string | null = null;
  meta: ChatSessionInfo | null = null;
  historyLoading = false;
  historyMore = false;
  // A Codex session's settings for its next turn; null for an engine that keeps its own.
  turn: CodexTurn | null = null;
  private turnReading = false;
  private turnAgain = false;
  private channel: Channel<ChatEvent[]> | null = null;
  private closed = false;
  private held: ChatEvent[][] | null = null;
  private oldestMs: number | null = null;
  private savedConversation: string | null;

  constructor(
    private params: ChatParams,
    private hooks: LinkHooks,
  ) {
    this.savedConversation = text(params.conversationId);
  }

  get sessionId(): number | null {
    return this.meta?.id ?? null;
  }

  get conversationId(): string | null {
    return this.conversation.conversationId ?? this.meta?.conversationId ?? this.savedConversation;
  }

  setParams(params: ChatParams): void {
    this.params = params;
  }

  private changed(): void {
    if (this.closed) return;
    // A conversation id learned from the agent is kept with the pane, so its history can be read
    // again after a restart.
    const id = this.conversation.conversationId ?? this.meta?.conversationId ?? null;
    if (id && id !== this.savedConversation) {
      this.savedConversation = id;
      this.hooks.saveParams({ conversationId: id });
    }
    this.hooks.changed();
  }

  private openChannel(): Channel<ChatEvent[]> {
    this.channel?.close();
    const channel = new Channel<ChatEvent[]>((message) => {
      if (channel !== this.channel) return;
      const batch = (Array.isArray(message) ? message : [message]) as ChatEvent[];
      if (this.held) {
        this.held.push(batch);
        return;
      }
      this.conversation.applyEvents(batch);
      this.changed();
      // The back end says a changed turn setting with a state event: read the settings again.
      if (this.turn && batch.some((e) => e.event === "state")) void this.readTurn();
    });
    this.channel = channel;
    return channel;
  }

  async open(): Promise<void> {
    const p = this.params;
    if (p.sessionId !== null && p.sessionId !== undefined) {
      if (await this.attach(p.sessionId)) return;
    } else if (p.launch !== false) {
      await this.start(p);
      return;
    }
    this.status = "gone";
    this.changed();
    if (this.conversationId) await this.loadHistory(null);
  }

  private async attach(id: number): Promise<boolean> {
    const channel = this.openChannel();
    // Events that arrive before the answer are newer than its replay: held until it is applied.
    this.held = [];
    try {
      const answer = await api.chat.agent_chat_attach({ id, onEvent: channel });
      if (this.closed) return true;
      if (!isSameSession(this.params, answer.meta)) {
        void api.chat.agent_chat_detach({ id }).catch(() => {});
        channel.close();
        this.channel = null;
        this.held = null;
        return false;
      }
      this.meta = answer.meta;
      this.turn = turnOf(answer.meta.info);
      this.conversation.applyEvents((answer.replay ?? []) as ChatEvent[]);
      for (const batch of this.held ?? []) this.conversation.applyEvents(batch);
      this.held = null;
      if (!answer.replay?.some((e) => e.event === "state")) this.conversation.setState(answer.meta.state);
      this.status = "live";
      this.changed();
      await this.loadPending();
      if (this.conversationId) await this.loadHistory(answer.meta.startedMs);
      return true;
    } catch {
      // The session is gone (ended and removed, or the program started afresh).
      this.held = null;
      channel.close();
      this.channel = null;
      return false;
    }
  }

  private async start(p: ChatParams): Promise<void> {
    const channel = this.openChannel();
    this.status = "connecting";
    this.error = null;
    this.changed();
    try {
      const meta = await api.chat.agent_chat_start({ ...startArgs(p), onEvent: channel });
      if (this.closed) {
        void api.chat.agent_chat_detach({ id: meta.id }).catch(() => {});
        return;
      }
      this.meta = meta;
      this.turn = turnOf(meta.info);
      this.status = "live";
      // A Codex session is idle from its start and sends no state until its first turn: take the
      // answer's state unless the channel has already said more.
      if (this.conversation.state === "starting") this.conversation.setState(meta.state);
      // The task went with the start; the pane does not send it again.
      this.hooks.saveParams({ sessionId: meta.id, chatStartedMs: meta.startedMs, task: null, launch: true });
      this.changed();
      if (p.resume && this.conversationId) await this.loadHistory(meta.startedMs);
    } catch (error) {
      channel.close();
      this.channel = null;
      this.status = "failed";
      this.error = errorMessage(error);
      this.changed();
    }
  }

  private async loadPending(): Promise<void> {
    const id = this.sessionId;
    if (id === null) return;
    try {
      this.conversation.addPending(await api.chat.agent_chat_pending({ id }));
      this.changed();
    } catch {
      // A session without questions (a Codex turn) or one that just ended: nothing to show.
    }
  }

  // One page of the conversation's history before `beforeMs` (everything when null).
  private async loadHistory(beforeMs: number | null): Promise<void> {
    const conversationId = this.conversationId;
    if (!conversationId || this.historyLoading) return;
    this.historyLoading = true;
    this.changed();
    try {
      const entries = await api.chat.agent_chat_history<unknown[]>({
        cwd: this.meta?.cwd ?? text(this.params.cwd),
        conversationId,
        beforeMs,
        agentId: this.meta?.agentId ?? this.params.agentId ?? null,
      });
      if (this.closed) return;
      const list = Array.isArray(entries) ? entries : [];
      const oldest = oldestTimestamp(list);
      this.historyMore = list.length >= HISTORY_PAGE && oldest !== null && (this.oldestMs === null || oldest < this.oldestMs);
      if (oldest !== null) this.oldestMs = oldest;
      if (list.length) this.conversation.prependHistory(list);
    } catch (error) {
      this.historyMore = false;
      this.conversation.prependHistory([]);
      this.error = `Could not read the conversation's history: ${errorMessage(error)}`;
    } finally {
      this.historyLoading = false;
      this.changed();
    }
  }

  // The user scrolled to the top: the page before the oldest entry shown.
  loadOlder(): void {
    if (!this.historyMore || this.historyLoading || this.oldestMs === null) return;
    void this.loadHistory(this.oldestMs);
  }

  async send(message: string, images: ChatImage[], documents: string[], shown: string[]): Promise<boolean> {
    const id = this.sessionId;
    if (this.status !== "live" || id === null || this.conversation.state === "exited") {
      // No session to take it: a new one continues the conversation with this as its first message.
      if (images.length || documents.length) {
        this.error = "The agent is not running: start it again first, then attach the files.";
        this.changed();
        return false;
      }
      const conversationId = this.conversationId;
      const ended = this.sessionId;
      if (ended !== null) void api.chat.agent_chat_remove({ id: ended }).catch(() => {});
      this.conversation.addLocalUser(message, shown);
      await this.start({ ...this.params, sessionId: null, task: message, resume: !!conversationId, conversationId, fork: false });
      return this.status === "live";
    }
    try {
      this.conversation.addLocalUser(message, shown);
      this.changed();
      await api.chat.agent_chat_send({ id, text: message, images, documents });
      return true;
    } catch (error) {
      this.error = `Could not send the message: ${errorMessage(error)}`;
      this.changed();
      return false;
    }
  }

  // Starts the agent again in this pane, continuing the conversation when there is one.
  async restart(): Promise<void> {
    const id = this.sessionId;
    if (id !== null) void api.chat.agent_chat_remove({ id }).catch(() => {});
    const conversationId = this.conversationId;
    this.conversation.setState("starting");
    await this.start({ ...this.params, sessionId: null, task: null, resume: !!conversationId, conversationId, fork: false });
  }

  async answer(requestId: string, allow: boolean, always: boolean): Promise<void> {
    const id = this.sessionId;
    if (id === null) return;
    try {
      await api.chat.agent_chat_answer({ id, requestId, allow, always, message: null });
      this.conversation.answered(requestId);
    } catch (error) {
      this.error = `Could not answer: ${errorMessage(error)}`;
    }
    this.changed();
  }

  // The control commands; a failure shows under the conversation.
  async control(command: "interrupt" | "stop" | "model" | "mode" | "effort", value: string | null = null): Promise<void> {
    const id = this.sessionId;
    if (id === null) return;
    try {
      if (command === "interrupt") {
        // Only a turn at work ends by it; its result is then no failure.
        if (this.conversation.state === "working" || this.conversation.state === "needsAnswer") this.conversation.interruptAsked();
        await api.chat.agent_chat_interrupt({ id });
      }
      else if (command === "stop") await api.chat.agent_chat_stop({ id });
      else if (command === "model") await api.chat.agent_chat_set_model({ id, model: value });
      else if (command === "mode") await api.chat.agent_chat_set_mode({ id, mode: value as AgentMode | null });
      else await api.chat.agent_chat_set_effort({ id, effort: value as ReasoningEffort | null });
      if (this.turn && (command === "model" || command === "mode" || command === "effort")) await this.readTurn();
    } catch (error) {
      this.error = errorMessage(error);
      this.changed();
    }
  }

  // The session's turn settings as the back end now keeps them; one reading at a time, and one more
  // when asked again meanwhile, so the last change is always read.
  private async readTurn(): Promise<void> {
    if (this.turnReading) {
      this.turnAgain = true;
      return;
    }
    this.turnReading = true;
    try {
      do {
        this.turnAgain = false;
        const id = this.sessionId;
        if (id === null || this.closed) return;
        const infos = await api.chat.agent_chat_list();
        const mine = (Array.isArray(infos) ? infos : []).find((i) => i.id === id && i.startedMs === this.meta?.startedMs);
        const turn = mine ? turnOf(mine.info) : null;
        if (turn) {
          this.turn = turn;
          this.changed();
        }
      } while (this.turnAgain);
    } catch {
      // The session went meanwhile: its last known settings stay shown.
    } finally {
      this.turnReading = false;
    }
  }

  // A new conversation in the same session; the agent reports the reset in its own stream.
  async startOver(): Promise<boolean> {
    const id = this.sessionId;
    if (id === null) return false;
    try {
      await api.chat.agent_chat_clear({ id });
      return true;
    } catch (error) {
      this.error = errorMessage(error);
      this.changed();
      throw error;
    }
  }

  dismissError(): void {
    this.error = null;
    this.changed();
  }

  close(): void {
    this.closed = true;
    this.channel?.close();
    this.channel = null;
    const id = this.sessionId;
    if (id !== null && this.status === "live") void api.chat.agent_chat_detach({ id }).catch(() => {});
  }
}
