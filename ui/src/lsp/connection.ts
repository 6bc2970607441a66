// One JSON-RPC 2.0 connection to a language server over the back end's session: requests with time
// limits and cancellation, notifications, and handlers for what the server asks or tells.

import { lspTrace, lspTracing } from "./trace";

export const METHOD_NOT_FOUND = -32601;
export const INTERNAL_ERROR = -32603;
export const REQUEST_CANCELLED = -32800;
export const DEFAULT_TIMEOUT_MS = 30_000;
const TRACE_LIMIT = 4000;

export class LspRequestError extends Error {
  constructor(
    message: string,
    readonly code?: number,
  ) {
    super(message);
    this.name = "LspRequestError";
  }
}

export interface RequestOptions {
  timeoutMs?: number;
  signal?: AbortSignal;
}

export interface ConnectionOptions {
  // Sends one message text; calls are made one after another, each after the previous one settled.
  send(text: string): Promise<unknown>;
  // Sends several message texts in one call, in order; calls are numbered from 1 and the back end
  // writes them in the order of their numbers. With it, what is made in one task goes as one call,
  // at once: a call never waits for the answer to the one before, which a busy page would otherwise
  // take in only after its long task (the editor drawing a big file) and hold everything behind it.
  sendMany?(texts: string[], order: number): Promise<unknown>;
  // A line for the server's log.
  log?(line: string): void;
  // Whether every message is logged as it goes by.
  trace?(): boolean;
  // Runs before each request or notification is written (not before answers to the server): edits
  // held back to be sent together go out first, so nothing overtakes them.
  beforeSend?(): void;
}

type Handler = (params: any) => unknown;

// A message as it goes to the server.
type Outbound = { method?: string; id?: unknown; [field: string]: unknown };

// How a message is named in the trace: its method, or the request it answers.
const labelOf = (message: { method?: unknown; id?: unknown }): string =>
  typeof message.method === "string" ? message.method : `answer ${message.id}`;

interface Outgoing {
  text: string;
  what: string;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

interface Pending {
  method: string;
  resolve(value: unknown): void;
  reject(error: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

// A message cut for the trace log.
export function traceText(text: string): string {
  return text.length > TRACE_LIMIT ? `${text.slice(0, TRACE_LIMIT)}…` : text;
}

export class LspConnection {
  private nextId = 1;
  private pending = new Map<number | string, Pending>();
  private requestHandlers = new Map<string, Handler>();
  private notificationHandlers = new Map<string, Handler>();
  private sending: Promise<unknown> = Promise.resolve();
  // Made and not yet handed to a call, and the number of the next call.
  private outbox: Outgoing[] = [];
  private nextOrder = 1;
  private drainQueued = false;
  private started = false;
  private closedReason: string | null = null;
  private inBeforeSend = false;

  constructor(private readonly options: ConnectionOptions) {}

  // The session exists: requests may go out from now on.
  markStarted(): void {
    this.started = true;
  }

  get closed(): boolean {
    return this.closedReason !== null;
  }

  onRequest(method: string, handler: Handler): void {
    this.requestHandlers.set(method, handler);
  }

  onNotification(method: string, handler: Handler): void {
    this.notificationHandlers.set(method, handler);
  }

  request<T = unknown>(method: string, params?: unknown, options: RequestOptions = {}): Promise<T> {
    if (this.closedReason !== null) return Promise.reject(new LspRequestError("connection closed"));
    if (!this.started) return Promise.reject(new LspRequestError("server not started"));
    if (options.signal?.aborted) return Promise.reject(new LspRequestError("cancelled", REQUEST_CANCELLED));
    this.runBeforeSend();
    const id = this.nextId++;
    const answer = this.awaitAnswer<T>(id, method, options);
    options.signal?.addEventListener(
      "abort",
      () => {
        const entry = this.pending.get(id);
        if (!entry) return;
        this.settle(id);
        this.notify("$/cancelRequest", { id });
        entry.reject(new LspRequestError("cancelled", REQUEST_CANCELLED));
      },
      { once: true },
    );
    this.write({ jsonrpc: "2.0", id, method, params: params ?? null }).catch((error) => {
      const entry = this.pending.get(id);
      if (!entry) return;
      this.settle(id);
      entry.reject(error instanceof Error ? error : new LspRequestError(String(error)));
    });
    return answer;
  }

  // The answer to request `id`, failed when it does not come within the request's time limit.
  private awaitAnswer<T>(id: number, method: string, options: RequestOptions): Promise<T> {
    const timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        // A late answer finds no entry and is dropped.
        this.pending.delete(id);
        reject(new LspRequestError(`${method} timed out after ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, { method, resolve: resolve as (v: unknown) => void, reject, timer });
    });
  }

  // A request carried by the session's start itself, made before the session exists: its answer is
  // awaited like any other, and the caller hands `text` to the start.
  firstRequest<T = unknown>(method: string, params: unknown, options: RequestOptions = {}): { text: string; answer: Promise<T> } {
    const id = this.nextId++;
    const answer = this.awaitAnswer<T>(id, method, options);
    return { text: this.textOf({ jsonrpc: "2.0", id, method, params: params ?? null }), answer };
  }

  // A notification carried by the session's start, like `firstRequest`.
  firstNotification(method: string, params?: unknown): string {
    return this.textOf({ jsonrpc: "2.0", method, params: params ?? null });
  }

  // A message's text, logged and traced as it goes out.
  private textOf(message: Outbound): string {
    const text = JSON.stringify(message);
    if (this.options.trace?.()) this.options.log?.(`→ ${traceText(text)}`);
    if (lspTracing()) lspTrace(`out ${labelOf(message)}`);
    return text;
  }

  notify(method: string, params?: unknown): void {
    if (this.closedReason !== null || !this.started) return;
    this.runBeforeSend();
    this.write({ jsonrpc: "2.0", method, params: params ?? null }).catch(() => {});
  }

  // What the hook itself sends goes out without calling it again.
  private runBeforeSend(): void {
    if (this.inBeforeSend || !this.options.beforeSend) return;
    this.inBeforeSend = true;
    try {
      this.options.beforeSend();
    } finally {
      this.inBeforeSend = false;
    }
  }

  // One message text from the server (a channel "message").
  receive(text: string): void {
    if (this.options.trace?.()) this.options.log?.(`← ${traceText(text)}`);
    let message: any;
    try {
      message = JSON.parse(text);
    } catch {
      this.options.log?.(`[zolt] a message that is not JSON: ${traceText(text)}`);
      return;
    }
    if (!message || typeof message !== "object") return;
    if (lspTracing()) lspTrace(`in ${labelOf(message)}`);
    const hasId = typeof message.id === "number" || typeof message.id === "string";
    if (typeof message.method === "string") {
      if (hasId) void this.answerRequest(message.id, message.method, message.params);
      else this.runNotification(message.method, message.params);
      return;
    }
    if (!hasId) return;
    const entry = this.pending.get(message.id);
    if (!entry) return;
    this.settle(message.id);
    if (message.error) {
      entry.reject(new LspRequestError(String(message.error.message ?? "error"), message.error.code));
    } else {
      entry.resolve(message.result ?? null);
    }
  }

  // Fails every open request with `reason`; later requests fail with "connection closed".
  close(reason: string): void {
    if (this.closedReason !== null) return;
    this.closedReason = reason;
    for (const [id, entry] of [...this.pending]) {
      this.settle(id);
      entry.reject(new LspRequestError(reason));
    }
  }

  private settle(id: number | string): void {
    const entry = this.pending.get(id);
    if (entry) clearTimeout(entry.timer);
    this.pending.delete(id);
  }

  private write(message: Outbound): Promise<unknown> {
    const text = this.textOf(message);
    const what = lspTracing() ? labelOf(message) : "";
    if (this.options.sendMany) return this.enqueue(text, what);
    // One send after another, so the server sees the messages in the order they were made.
    const next = this.sending.then(
      () => this.options.send(text),
      () => this.options.send(text),
    );
    this.sending = next.catch(() => {});
    if (what) void next.then(() => lspTrace(`sent ${what}`)).catch(() => {});
    return next;
  }

  // What is made in one task (or in the microtasks after it) goes in one call. A failed call fails
  // each of its messages; the ones behind it still go.
  private enqueue(text: string, what: string): Promise<unknown> {
    return new Promise((resolve, reject) => {
      this.outbox.push({ text, what, resolve, reject });
      this.queueDrain();
    });
  }

  private queueDrain(): void {
    if (this.drainQueued) return;
    this.drainQueued = true;
    queueMicrotask(() => {
      this.drainQueued = false;
      this.drain();
    });
  }

  private drain(): void {
    if (this.outbox.length === 0) return;
    const batch = this.outbox.splice(0);
    let call: Promise<unknown>;
    try {
      call = this.options.sendMany!(
        batch.map((m) => m.text),
        this.nextOrder++,
      );
    } catch (error) {
      call = Promise.reject(error);
    }
    void call.then(
      (value) => {
        for (const m of batch) {
          if (m.what) lspTrace(`sent ${m.what}`);
          m.resolve(value);
        }
      },
      (error) => {
        for (const m of batch) m.reject(error);
      },
    );
  }

  private async answerRequest(id: number | string, method: string, params: unknown): Promise<void> {
    const handler = this.requestHandlers.get(method);
    if (!handler) {
      this.respond({ jsonrpc: "2.0", id, error: { code: METHOD_NOT_FOUND, message: `Unhandled method ${method}` } });
      return;
    }
    try {
      const result = await handler(params);
      this.respond({ jsonrpc: "2.0", id, result: result ?? null });
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      this.respond({ jsonrpc: "2.0", id, error: { code: INTERNAL_ERROR, message } });
    }
  }

  private respond(message: Outbound): void {
    if (this.closedReason !== null) return;
    this.write(message).catch(() => {});
  }

  private runNotification(method: string, params: unknown): void {
    const handler = this.notificationHandlers.get(method);
    if (!handler) return;
    try {
      void Promise.resolve(handler(params)).catch(() => {});
    } catch {
      // A failing handler must not stop the messages behind it.
    }
  }
}
