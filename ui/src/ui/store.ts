// The window's own state: side bars, right dock, overlays, toasts, notifications and the one modal dialog.

import { create } from "zustand";

export const NARROW_WINDOW_PX = 1200;
export const MAX_TOASTS = 5;
export const MAX_NOTIFICATIONS = 100;

export type ToastKind = "info" | "success" | "warning" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
  detail?: string;
  source?: string;
  actions?: string[];
  // Progress toasts: a spinner until the first report, then a bar.
  progress?: { percent: number | null; cancel?: () => void };
  onAction?: (index: number | null) => void;
}

export interface NotificationEntry {
  id: number;
  kind: ToastKind;
  message: string;
  timeMs: number;
}

export interface DialogButton {
  label: string;
  value: string;
  primary?: boolean;
  danger?: boolean;
}

export type Dialog =
  | { kind: "choose"; id: number; title: string; message: string; buttons: DialogButton[]; answer(value: string | null): void }
  | {
      kind: "prompt";
      id: number;
      title: string;
      message: string;
      initial: string;
      placeholder: string;
      validate?: (value: string) => string | null;
      answer(value: string | null): void;
    }
  | {
      kind: "pick";
      id: number;
      title: string;
      items: { label: string; detail?: string; value: unknown }[];
      answer(value: unknown): void;
    };

export interface UiState {
  sidebarVisible: boolean;
  sidebarView: string;
  sidebarWidth: number;
  rightDockVisible: boolean;
  rightDockWidth: number;
  rightDockView: string;
  windowNarrow: boolean;
  rightDockNarrowOpen: boolean;
  explorerSessionsOpen: boolean;
  settingsOpen: boolean;
  launcher: null | { count: number; swarm: boolean; objective?: string };
  teammateEditor: null | { id: number | null };
  palette: null | { mode: string; initial: string };
  dialog: Dialog | null;
  toasts: Toast[];
  notifications: NotificationEntry[];
  unread: number;
  outputChannel: string | null;
}

export const UI_DEFAULTS = {
  sidebarVisible: true,
  sidebarView: "explorer",
  sidebarWidth: 260,
  rightDockVisible: true,
  rightDockWidth: 320,
  rightDockView: "activity",
};

export const useUi = create<UiState>(() => ({
  ...UI_DEFAULTS,
  windowNarrow: typeof window !== "undefined" && window.innerWidth < NARROW_WINDOW_PX,
  rightDockNarrowOpen: false,
  explorerSessionsOpen: true,
  settingsOpen: false,
  launcher: null,
  teammateEditor: null,
  palette: null,
  dialog: null,
  toasts: [],
  notifications: [],
  unread: 0,
  outputChannel: null,
}));

export const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export function setSidebarWidth(width: number): void {
  useUi.setState({ sidebarWidth: clamp(Math.round(width), 180, 700) });
}

export function setRightDockWidth(width: number): void {
  useUi.setState({ rightDockWidth: clamp(Math.round(width), 220, 640) });
}

// Choosing the view already shown hides the side bar; any other choice shows it with that view.
export function chooseSideView(id: string): void {
  const { sidebarVisible, sidebarView } = useUi.getState();
  if (sidebarVisible && sidebarView === id) useUi.setState({ sidebarVisible: false });
  else useUi.setState({ sidebarVisible: true, sidebarView: id, settingsOpen: false });
}

export function rightDockShown(): boolean {
  const s = useUi.getState();
  return s.rightDockVisible && (!s.windowNarrow || s.rightDockNarrowOpen);
}
