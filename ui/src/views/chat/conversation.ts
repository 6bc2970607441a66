// The conversation a chat pane shows, worked out from the session's events (stream-json messages,
// with Codex turns already translated into the same shapes), from the attach replay and from the
// history read back from the agent's transcript. Pure: the view feeds it and draws `items`.

export type ChatState = "starting" | "idle" | "working" | "needsAnswer" | "exited";

export interface ChatEvent {
  event: "message" | "stderr" | "state" | "info" | "exit";
  data?: unknown;
  text?: string;
  state?: ChatState;
  info?: unknown;
  code?: number | null;
}

export interface ToolResult {
  content: string;
  isError: boolean;
}

export type Item =
  | { kind: "user"; key: string; text: string; attachments: string[]; local: boolean }
  | { kind: "text"; key: string; text: string; streaming: boolean }
  | { kind: "thinking"; key: string; text: string; streaming: boolean }
  | { kind: "tool"; key: string; id: string; name: string; input: unknown; result: ToolResult | null }
  | { kind: "result"; key: string; ok: boolean; line: string; errors: string[] }
  | { kind: "note"; key: string; tone: "info" | "warning" | "error"; text: string };

export interface Question {
  requestId: string;
  toolName: string;
  input: unknown;
  hasSuggestions: boolean;
}

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => !!v && typeof v === "object" && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

// The text of a tool result's content: a string, or the text blocks of an array.
export function resultText(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return content == null ? "" : JSON.stringify(content);
  return content
    .map((b) => (isObject(b) && b.type === "text" ? str(b.text) : isObject(b) && b.type === "image" ? "[image]" : ""))
    .filter((t) => t !== "")
    .join("\n");
}

const numberFormat = new Intl.NumberFormat("en-US");

// How the turn of a result ended, and what it cost: Claude Code's "total_cost_usd" is the running total
// of its process, so a turn's own cost is what the total grew by since the result before it (known
// when this view saw the process start or that result); otherwise the total is shown as one.
export interface ResultFacts {
  interrupted?: boolean;
  previousTotalUsd?: number | null;
}

// "Done in 3.2 s · $0.0123 · 1,200 in · 340 out" (the parts that the result carries).
export function resultLine(message: Json, facts: ResultFacts = {}): string {
  const parts: string[] = [];
  const failed = message.is_error === true || (typeof message.subtype === "string" && message.subtype !== "success");
  const ms = typeof message.duration_ms === "number" ? message.duration_ms : null;
  parts.push(facts.interrupted ? "Interrupted" : failed ? "Failed" : "Done");
  if (ms !== null) parts[0] += ` in ${(ms / 1000).toFixed(1)} s`;
  const cost = typeof message.total_cost_usd === "number" ? message.total_cost_usd : null;
  const before = facts.previousTotalUsd ?? null;
  if (cost !== null && before !== null && cost >= before) {
    if (cost - before > 0) parts.push(`$${(cost - before).toFixed(4)}`);
  } else if (cost !== null && cost > 0) {
    parts.push(`$${cost.toFixed(4)} in total`);
  }
  const usage = isObject(message.usage) ? message.usage : null;
  if (usage) {
    const input = (Number(usage.input_tokens) || 0) + (Number(usage.cache_read_input_tokens) || 0) + (Number(usage.cache_creation_input_tokens) || 0);
    const output = Number(usage.output_tokens) || 0;
    if (input || output) parts.push(`${numberFormat.format(input)} in · ${numberFormat.format(output)} out`);
  }
  return parts.join(" · ");
}

// What an agent reports of an interrupt in the user's place: Claude Code and the Codex turns both say so
// with this message before the turn's result.
const INTERRUPT_MARK = /^\[Request interrupted by user[^\]]*\]$/;
// Internal diagnostics some results carry in "errors" (Claude Code's "[ede_diagnostic] result_type=…"):
// nothing a user can act on.
const isDiagnostic = (text: string) => /^\[[a-z_]+_diagnostic\]/.test(text.trim());
// The program's own model switch as Claude Code records it: the command and what it printed.
const MODEL_COMMAND = /^\/model(\s|$)/;
const LOCAL_OUTPUT = /^\s*<local-command-(stdout|stderr)>/;

// Local slash-command output keeps only what is between its markers.
function localCommandText(content: string): string {
  const m = /<local-command-(stdout|stderr)>([\s\S]*?)<\/local-command-\1>/.exec(content);
  return (m ? m[2] : content).trim();
}

interface Draft {
  messageId: string;
  // The blocks of the message being streamed, by their index in it.
  blocks: { type: "text" | "thinking"; text: string }[];
}

export class Conversation {
  items: Item[] = [];
  state: ChatState = "starting";
  info: unknown = null;
  conversationId: string | null = null;
  model: string | null = null;
  questions: Question[] = [];
  exitCode: number | null | undefined = undefined;
  // Bumped on every change, so a view can tell cheaply whether to draw again.
  version = 0;

  private seen = new Set<string>();
  private toolIndex = new Map<string, number>();
  private draft: Draft | null = null;
  // How many blocks of each streamed message arrived whole, so the draft shows only the rest.
  private finished = new Map<string, number>();
  private serial = 0;
  private stderrKey: string | null = null;
  // The turn now ending was interrupted (the agent said so, or the user asked from this view).
  private interruptPending = false;
  // The running cost total at the last result (0 once the process is seen starting), for a turn's own.
  private totalUsd: number | null = null;

  private key(prefix: string): string {
    return `${prefix}-${++this.serial}`;
  }

  private touch(): void {
    this.version++;
  }

  private push(item: Item): void {
    this.items.push(item);
    if (item.kind === "tool") this.toolIndex.set(item.id, this.items.length - 1);
    this.stderrKey = null;
  }

  private replaceAt(index: number, item: Item): void {
    this.items[index] = item;
  }

  private reindexTools(): void {
    this.toolIndex.clear();
    this.items.forEach((item, i) => {
      if (item.kind === "tool") this.toolIndex.set(item.id, i);
    });
  }

  // A message seen before (the replay overlapping the live channel, or history overlapping the
  // replay) is recognised by its uuid, or by its message id and content.
  private firstTime(message: Json): boolean {
    let key: string | null = null;
    if (typeof message.uuid === "string" && message.uuid) key = `u:${message.uuid}`;
    else if (message.type === "assistant" && isObject(message.message) && typeof message.message.id === "string") {
      key = `a:${message.message.id}:${JSON.stringify(message.message.content)}`;
    }
    if (key === null) return true;
    if (this.seen.has(key)) return false;
    this.seen.add(key);
    return true;
  }

  applyEvents(events: ChatEvent[]): void {
    for (const e of events) this.applyEvent(e);
  }

  applyEvent(e: ChatEvent): void {
    switch (e.event) {
      case "message":
        this.applyMessage(e.data);
        return;
      case "stderr":
        this.addStderr(str(e.text));
        return;
      case "state":
        if (e.state) this.setState(e.state);
        return;
      case "info":
        this.info = e.info ?? null;
        // The process just answered its opening request: its cost total starts from nothing.
        this.totalUsd = 0;
        this.touch();
        return;
      case "exit":
        this.exitCode = e.code ?? null;
        this.state = "exited";
        this.questions = [];
        this.closeDraft();
        this.push({ kind: "note", key: this.key("exit"), tone: e.code ? "error" : "info", text: e.code == null || e.code === 0 ? "The agent has ended." : `The agent ended with code ${e.code}.` });
        this.touch();
        return;
    }
  }

  setState(state: ChatState): void {
    this.state = state;
    if (state === "exited") this.questions = [];
    if (state === "idle" || state === "exited") this.closeDraft();
    this.touch();
  }

  // Consecutive lines of the agent's standard error gather in one note.
  private addStderr(text: string): void {
    const line = text.replace(/\s+$/, "");
    if (!line) return;
    const last = this.items[this.items.length - 1];
    if (this.stderrKey && last && last.key === this.stderrKey && last.kind === "note") {
      this.replaceAt(this.items.length - 1, { ...last, text: `${last.text}\n${line}` });
    } else {
      const key = this.key("stderr");
      this.push({ kind: "note", key, tone: "warning", text: line });
      this.stderrKey = key;
    }
    this.touch();
  }

  applyMessage(data: unknown): void {
    if (!isObject(data)) return;
    const type = data.type;
    if (type === "stream_event") {
      this.applyStreamEvent(data.event);
      return;
    }
    if (type === "control_request") {
      this.addQuestion(data);
      return;
    }
    if (type === "control_cancel_request") {
      const id = str(data.request_id);
      this.questions = this.questions.filter((q) => q.requestId !== id);
      this.touch();
      return;
    }
    if (type === "conversation_reset") {
      this.reset();
      return;
    }
    if (!this.firstTime(data)) return;
    if (type === "assistant") this.addAssistant(data);
    else if (type === "user") this.addUser(data);
    else if (type === "result") this.addResult(data);
    else if (type === "system") this.addSystem(data);
    else return;
    this.touch();
  }

  private reset(): void {
    this.items = [];
    this.toolIndex.clear();
    this.seen.clear();
    this.finished.clear();
    this.draft = null;
    this.questions = [];
    this.push({ kind: "note", key: this.key("reset"), tone: "info", text: "The conversation was cleared." });
    this.touch();
  }

  private addQuestion(data: Json): void {
    const request = isObject(data.request) ? data.request : null;
    const id = str(data.request_id);
    if (!request || !id || request.subtype !== "can_use_tool") return;
    this.addPending([{ request_id: id, request }]);
  }

  // Pending questions as `agent_chat_pending` answers them (or as a control request carries one).
  addPending(entries: unknown): void {
    if (!Array.isArray(entries)) return;
    let changed = false;
    for (const entry of entries) {
      if (!isObject(entry) || !isObject(entry.request)) continue;
      const requestId = str(entry.request_id);
      if (!requestId || this.questions.some((q) => q.requestId === requestId)) continue;
      const r = entry.request;
      this.questions = [
        ...this.questions,
        {
          requestId,
          toolName: str(r.tool_name) || str(r.display_name) || "a tool",
          input: r.input ?? null,
          hasSuggestions: Array.isArray(r.permission_suggestions) && r.permission_suggestions.length > 0,
        },
      ];
      changed = true;
    }
    if (changed) this.touch();
  }

  answered(requestId: string): void {
    this.questions = this.questions.filter((q) => q.requestId !== requestId);
    this.touch();
  }

  private applyStreamEvent(event: unknown): void {
    if (!isObject(event)) return;
    switch (event.type) {
      case "message_start": {
        const message = isObject(event.message) ? event.message : {};
        this.draft = { messageId: str(message.id), blocks: [] };
        break;
      }
      case "content_block_start": {
        const block = isObject(event.content_block) ? event.content_block : {};
        const index = Number(event.index) || 0;
        if (!this.draft) this.draft = { messageId: "", blocks: [] };
        if (block.type === "text" || block.type === "thinking") {
          this.draft.blocks[index] = { type: block.type, text: str(block.type === "text" ? block.text : block.thinking) };
        }
        break;
      }
      case "content_block_delta": {
        const delta = isObject(event.delta) ? event.delta : {};
        const index = Number(event.index) || 0;
        if (!this.draft) this.draft = { messageId: "", blocks: [] };
        const block = this.draft.blocks[index];
        if (delta.type === "text_delta") {
          this.draft.blocks[index] = { type: "text", text: (block?.type === "text" ? block.text : "") + str(delta.text) };
        } else if (delta.type === "thinking_delta") {
          this.draft.blocks[index] = { type: "thinking", text: (block?.type === "thinking" ? block.text : "") + str(delta.thinking) };
        } else return;
        break;
      }
      case "message_stop":
        break;
      default:
        return;
    }
    this.syncDraft();
    this.touch();
  }

  // The streamed blocks not yet arrived whole show as items marked streaming, at the end.
  private syncDraft(): void {
    this.items = this.items.filter((item) => !((item.kind === "text" || item.kind === "thinking") && item.streaming));
    this.reindexTools();
    if (!this.draft) return;
    const done = this.finished.get(this.draft.messageId) ?? 0;
    this.draft.blocks.forEach((block, index) => {
      if (!block || index < done || !block.text) return;
      this.items.push({ kind: block.type, key: `draft-${this.draft!.messageId}-${index}`, text: block.text, streaming: true });
    });
    this.stderrKey = null;
  }

  private closeDraft(): void {
    if (!this.draft) return;
    this.draft = null;
    this.syncDraft();
  }

  private addAssistant(data: Json): void {
    const message = isObject(data.message) ? data.message : {};
    const content = Array.isArray(message.content) ? message.content : typeof message.content === "string" ? [{ type: "text", text: message.content }] : [];
    const messageId = str(message.id);
    if (typeof message.model === "string" && message.model && !message.model.startsWith("<")) this.model = message.model;
    // Drop the streamed copy of these blocks before adding them whole.
    const streamed = this.draft && this.draft.messageId === messageId;
    if (streamed) this.finished.set(messageId, (this.finished.get(messageId) ?? 0) + content.length);
    this.items = this.items.filter((item) => !((item.kind === "text" || item.kind === "thinking") && item.streaming));
    for (const block of content) {
      if (!isObject(block)) continue;
      if (block.type === "text" && str(block.text)) {
        this.push({ kind: "text", key: this.key("text"), text: str(block.text), streaming: false });
      } else if (block.type === "thinking" && str(block.thinking)) {
        this.push({ kind: "thinking", key: this.key("thinking"), text: str(block.thinking), streaming: false });
      } else if (block.type === "tool_use") {
        const id = str(block.id);
        const at = this.toolIndex.get(id);
        const existing = at !== undefined ? this.items[at] : undefined;
        if (existing && existing.kind === "tool") {
          // A tool announced again (a to-do list as it changes) shows its latest input in place.
          this.replaceAt(at!, { ...existing, name: str(block.name) || existing.name, input: block.input ?? existing.input });
        } else {
          this.push({ kind: "tool", key: this.key("tool"), id, name: str(block.name), input: block.input ?? null, result: null });
        }
      }
    }
    if (this.draft) this.syncDraft();
    else this.reindexTools();
  }

  private addUser(data: Json): void {
    const message = isObject(data.message) ? data.message : {};
    const content = message.content;
    if (typeof content === "string") {
      this.addUserText(content, []);
      return;
    }
    if (!Array.isArray(content)) return;
    const texts: string[] = [];
    const attachments: string[] = [];
    for (const block of content) {
      if (!isObject(block)) continue;
      if (block.type === "tool_result") {
        this.addToolResult(str(block.tool_use_id), { content: resultText(block.content), isError: block.is_error === true });
      } else if (block.type === "text") {
        texts.push(str(block.text));
      } else if (block.type === "image") {
        attachments.push("image");
      } else if (block.type === "document") {
        attachments.push(str(block.title) || "document");
      }
    }
    if (texts.length || attachments.length) this.addUserText(texts.join("\n"), attachments);
  }

  // The user pressed Interrupt here: the turn's result that follows is no failure.
  interruptAsked(): void {
    this.interruptPending = true;
  }

  private addUserText(text: string, attachments: string[]): void {
    if (!attachments.length && INTERRUPT_MARK.test(text.trim())) {
      this.interruptPending = true;
      this.push({ kind: "note", key: this.key("note"), tone: "info", text: "Interrupted." });
      return;
    }
    if (!attachments.length && LOCAL_OUTPUT.test(text)) {
      const said = localCommandText(text);
      if (said) this.push({ kind: "note", key: this.key("note"), tone: "info", text: said });
      return;
    }
    // A model switch (the picker's, recorded by Claude Code as its command) shows as the note of what it
    // printed, not as something the user said; a command the user typed here still shows as typed.
    const typedHere = this.items.some((item) => item.kind === "user" && item.local && item.text === text);
    if (!attachments.length && !typedHere && MODEL_COMMAND.test(text.trim())) return;
    // The agent repeats each user message back; the one the user sent from this view already shows.
    const local = this.items.findIndex((item) => item.kind === "user" && item.local && item.text === text);
    if (local >= 0) {
      const item = this.items[local] as Extract<Item, { kind: "user" }>;
      // The names the user attached say more than the agent's "image" or "document".
      this.replaceAt(local, { ...item, local: false, attachments: item.attachments.length ? item.attachments : attachments });
      return;
    }
    this.push({ kind: "user", key: this.key("user"), text, attachments, local: false });
  }

  // What the user just sent shows at once, before the agent repeats it.
  addLocalUser(text: string, attachments: string[]): void {
    this.push({ kind: "user", key: this.key("user"), text, attachments, local: true });
    this.touch();
  }

  private addToolResult(id: string, result: ToolResult): void {
    const at = this.toolIndex.get(id);
    const tool = at !== undefined ? this.items[at] : undefined;
    if (tool && tool.kind === "tool") {
      this.replaceAt(at!, { ...tool, result });
      return;
    }
    // A result whose call lies before the loaded history still shows.
    this.push({ kind: "tool", key: this.key("tool"), id, name: "", input: null, result });
  }

  private addResult(data: Json): void {
    this.closeDraft();
    const interrupted = data.subtype === "interrupted" || this.interruptPending;
    this.interruptPending = false;
    const cost = typeof data.total_cost_usd === "number" ? data.total_cost_usd : null;
    const line = resultLine(data, { interrupted, previousTotalUsd: this.totalUsd });
    if (cost !== null) this.totalUsd = cost;
    if (interrupted) {
      // An interrupt the user asked for is how the turn was meant to end, not a failure.
      this.push({ kind: "result", key: this.key("result"), ok: true, line, errors: [] });
      return;
    }
    const errors = (Array.isArray(data.errors) ? data.errors.map((e) => (typeof e === "string" ? e : JSON.stringify(e))) : []).filter(
      (e) => !isDiagnostic(e),
    );
    const failed = data.is_error === true;
    if (failed && !errors.length && typeof data.result === "string" && data.result && !isDiagnostic(data.result)) errors.push(data.result);
    this.push({ kind: "result", key: this.key("result"), ok: !failed, line, errors });
  }

  private addSystem(data: Json): void {
    switch (data.subtype) {
      case "init":
        if (typeof data.session_id === "string" && data.session_id) this.conversationId = data.session_id;
        if (typeof data.model === "string" && data.model) this.model = data.model;
        return;
      case "zolt_note":
        this.push({ kind: "note", key: this.key("note"), tone: data.tone === "error" ? "error" : "warning", text: str(data.text) });
        return;
      case "compact_boundary":
        this.push({ kind: "note", key: this.key("note"), tone: "info", text: "The conversation was compacted." });
        return;
      case "local_command":
        if (typeof data.content === "string") this.push({ kind: "note", key: this.key("note"), tone: "info", text: localCommandText(data.content) });
        return;
      default:
        return;
    }
  }

  // Older entries of the conversation's history, oldest first, go before everything shown.
  prependHistory(entries: unknown[]): void {
    const older = new Conversation();
    older.seen = this.seen;
    older.serial = this.serial + 1_000_000;
    for (const entry of entries) {
      if (isObject(entry) && typeof entry.event === "string") {
        // A recorded chat event rather than a bare message.
        if (entry.event === "message") older.applyMessage(entry.data);
        continue;
      }
      older.applyMessage(entry);
    }
    older.closeDraft();
    this.serial = older.serial;
    // Results whose calls arrive with the older page join them.
    const kept: Item[] = [];
    for (const item of this.items) {
      if (item.kind === "tool" && !item.name && item.result) {
        const at = older.toolIndex.get(item.id);
        const call = at !== undefined ? older.items[at] : undefined;
        if (call && call.kind === "tool") {
          older.items[at!] = { ...call, result: item.result };
          continue;
        }
      }
      kept.push(item);
    }
    this.items = [...older.items, ...kept];
    this.reindexTools();
    this.touch();
  }
}

// The oldest time among history entries, for asking for the page before it.
export function oldestTimestamp(entries: unknown[]): number | null {
  let oldest: number | null = null;
  for (const entry of entries) {
    if (!isObject(entry)) continue;
    const t = entry.timestampMs;
    if (typeof t === "number" && Number.isInteger(t) && t >= 0 && (oldest === null || t < oldest)) oldest = t;
  }
  return oldest;
}
