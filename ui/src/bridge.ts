// The page side of the command bridge: commands over fetch to the ipc scheme, per-call channels,
// broadcast events, and the ready signal that releases what the program queued for the page.

import { timed } from "./perf/timings";

interface Internals {
  invokeKey: string;
  ipc: string;
  setHandler(handler: (batch: DeliveryItem[]) => void): void;
}

type DeliveryItem =
  | { kind: "event"; event: string; payload: unknown }
  | { kind: "channel"; id: number; message?: unknown; fetch?: number; dropped?: boolean };

declare global {
  interface Window {
    __ZOLT_INTERNALS__?: Internals;
  }
}

export function bridgePresent(): boolean {
  return typeof window.__ZOLT_INTERNALS__ === "object";
}

function internals(): Internals {
  const found = window.__ZOLT_INTERNALS__;
  if (!found) throw new Error("ZOLTMIRVA must run inside its desktop shell");
  return found;
}

// A failed call: a plain string from the framework, or the command error object.
export type CallError = string | { kind: string; message: string };

export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

export function isAppError(error: unknown): error is { kind: string; message: string } {
  return !!error && typeof error === "object" && "kind" in error && "message" in error;
}

export async function invoke<T>(
  command: string,
  args: Record<string, unknown> | Uint8Array = {},
  extraHeaders: Record<string, string> = {},
): Promise<T> {
  const bridge = internals();
  const raw = args instanceof Uint8Array;
  const response = await fetch(bridge.ipc + encodeURIComponent(command), {
    method: "POST",
    headers: {
      "Content-Type": raw ? "application/octet-stream" : "application/json",
      "x-zolt-invoke-key": bridge.invokeKey,
      ...extraHeaders,
    },
    body: raw ? (args as Uint8Array) : JSON.stringify(args, (_key, value) => (value instanceof Channel ? value.toJSON() : value)),
  });
  const text = await response.text();
  const value = text.length ? JSON.parse(text) : null;
  if (response.ok) return value as T;
  throw value as CallError;
}

interface ChannelHandlers {
  message(message: unknown): void;
  dropped(): void;
}

const channels = new Map<number, ChannelHandlers>();
let nextChannelId = 1;

// A per-call stream of messages; pass it as an argument (usually `onEvent`).
export class Channel<T = unknown> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void = () => {};
  // The program let go of messages sent as droppable (they waited too long for a busy page); it
  // says so once, in their place, and sends no more of them on this channel.
  ondropped: () => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, { message: (message) => this.onmessage(message as T), dropped: () => this.ondropped() });
  }

  // Messages still on their way to a closed channel would only be thrown away here; the program is
  // told, so that it lets them go at once instead of sending them ahead of everything queued after.
  close(): void {
    if (!channels.delete(this.id) || !bridgePresent()) return;
    void invoke("plugin:__bridge|close", { id: this.id }).catch(() => {});
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

const listeners = new Map<string, Set<(payload: unknown) => void>>();

export type Unlisten = () => void;

// The program hands every event to the page whether it listens or not, so a listener is the page's
// own. The one exception is the window's close request: a page listening for it closes the window
// itself, so the program is told of that listener. (The start once asked the program for some thirty
// listener ids, a round trip each, before the workbench was interactive.)
const EVENTS_THE_PROGRAM_WATCHES = new Set(["zolt://close-requested"]);

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const set = listeners.get(event) ?? new Set();
  listeners.set(event, set);
  const wrapped = (payload: unknown) => handler(payload as T);
  set.add(wrapped);
  if (!EVENTS_THE_PROGRAM_WATCHES.has(event)) return () => set.delete(wrapped);
  const eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: 0 });
  return () => {
    set.delete(wrapped);
    void invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload });
}

// Items are handled strictly in order; a large message is fetched before anything after it.
let delivery: Promise<void> = Promise.resolve();

async function handleItem(item: DeliveryItem): Promise<void> {
  if (item.kind === "event") {
    for (const handler of listeners.get(item.event) ?? []) {
      try {
        timed(`event:${item.event}`, () => handler(item.payload));
      } catch (error) {
        console.error(error);
      }
    }
    return;
  }
  if (item.dropped) {
    channels.get(item.id)?.dropped();
    return;
  }
  let message = item.message;
  if (item.fetch !== undefined) message = await invoke("plugin:__bridge|fetch", { id: item.fetch });
  timed("bridge.message", () => channels.get(item.id)?.message(message));
}

let started = false;

// Installs the delivery handler and tells the program the page can take queued messages.
export async function startBridge(): Promise<void> {
  if (started) return;
  started = true;
  internals().setHandler((batch) => {
    for (const item of batch) delivery = delivery.then(() => handleItem(item)).catch(console.error);
  });
  await invoke("plugin:__bridge|ready");
}

export const appWindow = {
  minimize: () => invoke("plugin:window|minimize", { label: "main" }),
  toggleMaximize: () => invoke("plugin:window|toggle_maximize", { label: "main" }),
  close: () => invoke("plugin:window|close", { label: "main" }),
  startDragging: () => invoke("plugin:window|start_dragging", { label: "main" }),
};

export const appVersion = () => invoke<string>("plugin:app|version");
