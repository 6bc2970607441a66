// One connection to the editor-extension host: the envelope of requests, responses, notifications
// and cancellations, calls with cancellation, and the handlers for what the host asks or tells.

export type Envelope =
  | { t: "q"; id: number; m: string; a: unknown[] }
  | { t: "r"; id: number; v?: unknown; e?: WireError }
  | { t: "n"; m: string; a: unknown[] }
  | { t: "c"; id: number };

export interface WireError {
  message: string;
  name: string;
  stack?: string;
  code?: string;
}

// A failure the host answered, or one of the connection itself ("Canceled", a closed connection).
export class ExtHostError extends Error {
  constructor(
    message: string,
    name = "Error",
    readonly code?: string,
  ) {
    super(message);
    this.name = name;
  }
}

export const canceledError = () => new ExtHostError("Canceled", "Canceled");

export const isCanceled = (error: unknown) => error instanceof Error && error.name === "Canceled";

export interface HandlerContext {
  // Aborted when the host cancels the request ({t: "c"}).
  signal: AbortSignal;
}

export type Handler = (args: unknown[], context: HandlerContext) => unknown;

export interface ExtHostConnectionOptions {
  // Sends message texts in order; a failure is logged by the caller's `onSendFailure`.
  send(messages: string[]): Promise<unknown>;
  // A warning for the host's output channel.
  warn?(text: string): void;
  onSendFailure?(error: unknown): void;
}

interface Pending {
  method: string;
  resolve(value: unknown): void;
  reject(error: Error): void;
  cleanup(): void;
}

export function unknownMethodWarning(method: string): string {
  return `The extension host asked for ${method}, which this version of ZOLTMIRVA does not have.`;
}

function toWireError(error: unknown): WireError {
  if (error instanceof Error) {
    const out: WireError = { message: error.message, name: error.name || "Error", stack: error.stack ?? "" };
    const code = (error as { code?: unknown }).code;
    if (typeof code === "string") out.code = code;
    return out;
  }
  return { message: String(error), name: "Error", stack: "" };
}

export class ExtHostConnection {
  private nextId = 1;
  private pending = new Map<number, Pending>();
  private running = new Map<number, AbortController>();
  private handlers = new Map<string, Handler>();
  private notificationHandlers = new Map<string, Handler>();
  private closedReason: string | null = null;

  constructor(private readonly options: ExtHostConnectionOptions) {}

  get closed(): boolean {
    return this.closedReason !== null;
  }

  onRequest(method: string, handler: Handler): void {
    this.handlers.set(method, handler);
  }

  onNotification(method: string, handler: Handler): void {
    this.notificationHandlers.set(method, handler);
  }

  private post(message: Envelope): void {
    this.options.send([JSON.stringify(message)]).catch((error) => this.options.onSendFailure?.(error));
  }

  call<T = unknown>(method: string, args: unknown[] = [], signal?: AbortSignal): Promise<T> {
    if (this.closedReason !== null) return Promise.reject(new ExtHostError(this.closedReason));
    if (signal?.aborted) return Promise.reject(canceledError());
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      const onAbort = () => {
        if (!this.pending.delete(id)) return;
        this.post({ t: "c", id });
        reject(canceledError());
      };
      signal?.addEventListener("abort", onAbort, { once: true });
      this.pending.set(id, {
        method,
        resolve: resolve as (value: unknown) => void,
        reject,
        cleanup: () => signal?.removeEventListener("abort", onAbort),
      });
      this.post({ t: "q", id, m: method, a: args });
    });
  }

  notify(method: string, args: unknown[] = []): void {
    if (this.closedReason !== null) return;
    this.post({ t: "n", m: method, a: args });
  }

  // One message text from the host.
  receive(text: string): void {
    let message: Envelope;
    try {
      message = JSON.parse(text);
    } catch {
      this.options.warn?.(`The extension host sent a message that is not JSON: ${text.slice(0, 200)}`);
      return;
    }
    if (!message || typeof message !== "object") return;
    switch (message.t) {
      case "r":
        return this.settle(message);
      case "q":
        return void this.answer(message);
      case "n":
        return this.notified(message);
      case "c":
        this.running.get(message.id)?.abort();
        return;
    }
  }

  private settle(message: { id: number; v?: unknown; e?: WireError }): void {
    const pending = this.pending.get(message.id);
    if (!pending) return;
    this.pending.delete(message.id);
    pending.cleanup();
    if (message.e) {
      const e = message.e;
      pending.reject(new ExtHostError(e.message ?? "error", e.name ?? "Error", typeof e.code === "string" ? e.code : undefined));
    } else {
      pending.resolve(message.v ?? null);
    }
  }

  private async answer(message: { id: number; m: string; a: unknown[] }): Promise<void> {
    const handler = this.handlers.get(message.m);
    if (!handler) {
      this.options.warn?.(unknownMethodWarning(message.m));
      this.post({ t: "r", id: message.id, e: { message: `Unknown method: ${message.m}`, name: "UnknownMethod", stack: "" } });
      return;
    }
    const controller = new AbortController();
    this.running.set(message.id, controller);
    try {
      const value = await handler(Array.isArray(message.a) ? message.a : [], { signal: controller.signal });
      if (this.closedReason === null) this.post({ t: "r", id: message.id, v: value ?? null });
    } catch (error) {
      if (this.closedReason === null) this.post({ t: "r", id: message.id, e: toWireError(error) });
    } finally {
      this.running.delete(message.id);
    }
  }

  private notified(message: { m: string; a: unknown[] }): void {
    const handler = this.notificationHandlers.get(message.m) ?? this.handlers.get(message.m);
    if (!handler) {
      this.options.warn?.(unknownMethodWarning(message.m));
      return;
    }
    try {
      const result = handler(Array.isArray(message.a) ? message.a : [], { signal: new AbortController().signal });
      if (result instanceof Promise) result.catch(() => {});
    } catch {
      // Errors of notification handlers are dropped: nobody waits for an answer.
    }
  }

  // Fails every call still waiting and every later one with `reason`.
  close(reason: string): void {
    if (this.closedReason !== null) return;
    this.closedReason = reason;
    for (const pending of this.pending.values()) {
      pending.cleanup();
      pending.reject(new ExtHostError(reason));
    }
    this.pending.clear();
    for (const controller of this.running.values()) controller.abort();
    this.running.clear();
  }
}
