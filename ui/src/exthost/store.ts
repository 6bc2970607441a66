// What the extension host has told the page, kept where panes can read it: the host's state, the
// output channels (its own "Extension Host" log and the extensions' channels), webview panels,
// terminals whose process an extension implements, and the debug console.

import { create } from "zustand";

export type HostStateName = "off" | "starting" | "no-node" | "running" | "failed" | "crashed" | "stopped";

export interface NodeCheck {
  path: string | null;
  version: string | null;
  problem: string | null;
}

export interface ExtensionStatus {
  id: string;
  [key: string]: unknown;
}

export interface OutputChannel {
  id: string;
  name: string;
  text: string;
  extensionId?: string;
}

export interface WebviewPanel {
  handle: string;
  extensionId: string;
  viewType: string;
  title: string;
  // The frame's address once the page has been registered; null before.
  url: string | null;
  // Where the page may load files from (the extension asked; the back end admits only its own folder
  // and the workspace).
  roots: string[];
  // Whether the page's scripts run.
  scripts: boolean;
  // A panel of its own (absent), a webview view in a side-bar container, or a custom editor.
  kind?: "view" | "editor";
  // The icon the extension gave the panel: a theme icon by name, or a picture file.
  icon?: { id: string } | { path: string } | null;
  // What the page last gave `setState`: its `getState` answers it when the page is registered again.
  state?: unknown;
}

export interface PtyTerminal {
  id: string;
  extensionId: string;
  name: string;
  output: string;
  exited: number | null;
}

export interface DebugConsoleLine {
  category: string;
  text: string;
}

export interface HostCommand {
  id: string;
  extensionId: string | null;
}

export const HOST_CHANNEL = "exthost";
export const HOST_CHANNEL_NAME = "Extension Host";
export const CHANNEL_TEXT_LIMIT = 1_500_000;
const PTY_TEXT_LIMIT = 1_000_000;
const DEBUG_LINES = 5000;

export interface ExtHostStore {
  state: HostStateName;
  message: string | null;
  node: NodeCheck | null;
  statuses: Record<string, ExtensionStatus>;
  startedAt: number | null;
  channels: Record<string, OutputChannel>;
  webviews: Record<string, WebviewPanel>;
  ptys: Record<string, PtyTerminal>;
  debugConsole: DebugConsoleLine[];
  commands: Record<string, HostCommand>;
}

const initial = (): ExtHostStore => ({
  state: "off",
  message: null,
  node: null,
  statuses: {},
  startedAt: null,
  channels: {},
  webviews: {},
  ptys: {},
  debugConsole: [],
  commands: {},
});

export const useExtHost = create<ExtHostStore>(initial);

export function resetExtHostStore(): void {
  useExtHost.setState(initial());
}

const keepTail = (text: string, limit: number) => (text.length > limit ? text.slice(text.length - limit) : text);

export function setStatuses(list: unknown): void {
  if (!Array.isArray(list)) return;
  const statuses: Record<string, ExtensionStatus> = {};
  for (const record of list) {
    if (record && typeof record === "object" && typeof (record as ExtensionStatus).id === "string") {
      statuses[(record as ExtensionStatus).id.toLowerCase()] = record as ExtensionStatus;
    }
  }
  useExtHost.setState({ statuses });
}

export function ensureChannel(id: string, name: string, extensionId?: string): void {
  useExtHost.setState((s) =>
    s.channels[id] ? s : { channels: { ...s.channels, [id]: { id, name, text: "", extensionId } } },
  );
}

export function appendChannel(id: string, text: string): void {
  useExtHost.setState((s) => {
    const channel = s.channels[id] ?? { id, name: id, text: "" };
    return { channels: { ...s.channels, [id]: { ...channel, text: keepTail(channel.text + text, CHANNEL_TEXT_LIMIT) } } };
  });
}

export function replaceChannel(id: string, text: string): void {
  useExtHost.setState((s) => {
    const channel = s.channels[id] ?? { id, name: id, text: "" };
    return { channels: { ...s.channels, [id]: { ...channel, text: keepTail(text, CHANNEL_TEXT_LIMIT) } } };
  });
}

export function removeChannel(id: string): void {
  useExtHost.setState((s) => {
    const channels = { ...s.channels };
    delete channels[id];
    return { channels };
  });
}

// Extension channels are cleared when a new host starts; the host's own log stays.
export function clearExtensionChannels(): void {
  useExtHost.setState((s) => ({
    channels: Object.fromEntries(Object.entries(s.channels).filter(([id]) => id === HOST_CHANNEL)),
  }));
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

export function logTime(date: Date): string {
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`
  );
}

export type LogLevel = "info" | "warn" | "error" | "output";

export function hostLog(level: LogLevel, text: string, now = new Date()): void {
  ensureChannel(HOST_CHANNEL, HOST_CHANNEL_NAME);
  appendChannel(HOST_CHANNEL, `${logTime(now)} [${level}] ${text}\n`);
}

export function setWebview(handle: string, patch: Partial<WebviewPanel>): void {
  useExtHost.setState((s) => {
    const current = s.webviews[handle];
    if (!current && !patch.extensionId) return s;
    return { webviews: { ...s.webviews, [handle]: { ...current, ...patch, handle } as WebviewPanel } };
  });
}

export function removeWebview(handle: string): void {
  useExtHost.setState((s) => {
    const webviews = { ...s.webviews };
    delete webviews[handle];
    return { webviews };
  });
}

export function setPty(id: string, patch: Partial<PtyTerminal>): void {
  useExtHost.setState((s) => {
    const current = s.ptys[id] ?? { id, extensionId: "", name: "Terminal", output: "", exited: null };
    const next = { ...current, ...patch };
    next.output = keepTail(next.output, PTY_TEXT_LIMIT);
    return { ptys: { ...s.ptys, [id]: next } };
  });
}

export function appendDebugConsole(lines: DebugConsoleLine[]): void {
  useExtHost.setState((s) => {
    const next = [...s.debugConsole, ...lines];
    if (next.length > DEBUG_LINES) next.splice(0, next.length - DEBUG_LINES);
    return { debugConsole: next };
  });
}
