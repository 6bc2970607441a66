// Toasts and modal questions, callable from anywhere in the page; the shell's store renders them.

import { MAX_NOTIFICATIONS, MAX_TOASTS, useUi, type DialogButton, type Toast, type ToastKind } from "./store";

export type { ToastKind } from "./store";

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function remember(kind: ToastKind, message: string): void {
  useUi.setState((s) => ({
    notifications: [{ id: nextId++, kind, message, timeMs: Date.now() }, ...s.notifications].slice(0, MAX_NOTIFICATIONS),
    unread: s.unread + 1,
  }));
}

function show(toast: Toast, timeMs: number): void {
  useUi.setState((s) => {
    const toasts = [...s.toasts, toast];
    // The oldest leave first; a toast waiting for an answer is answered with null when pushed out.
    for (const gone of toasts.splice(0, Math.max(0, toasts.length - MAX_TOASTS))) gone.onAction?.(null);
    return { toasts };
  });
  if (timeMs > 0) timers.set(toast.id, setTimeout(() => dismissToast(toast.id), timeMs));
  remember(toast.kind, toast.message);
}

export function dismissToast(id: number, action: number | null = null): void {
  const timer = timers.get(id);
  if (timer) clearTimeout(timer);
  timers.delete(id);
  const toast = useUi.getState().toasts.find((t) => t.id === id);
  useUi.setState((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  toast?.onAction?.(action);
}

// A toast for 4 s (errors 8 s); a time of 0 keeps it until dismissed.
export function notify(kind: ToastKind, message: string, timeMs?: number): void {
  show({ id: nextId++, kind, message }, timeMs ?? (kind === "error" ? 8000 : 4000));
}

// A toast with buttons; answers the index of the chosen action, or null when dismissed.
// Without actions it leaves by itself after 6 s (errors 10 s).
export function notifyWithActions(
  kind: ToastKind,
  message: string,
  actions: string[] = [],
  detail?: string,
  source?: string,
): Promise<number | null> {
  return new Promise((resolve) => {
    const time = actions.length ? 0 : kind === "error" ? 10000 : 6000;
    show({ id: nextId++, kind, message, detail, source, actions, onAction: resolve }, time);
  });
}

export interface ProgressHandle {
  report(increment: number, message?: string): void;
  end(): void;
}

export function progressToast(message: string, source?: string, cancel?: () => void): ProgressHandle {
  const id = nextId++;
  show({ id, kind: "info", message, source, progress: { percent: null, cancel } }, 0);
  const update = (change: (t: Toast) => Toast) =>
    useUi.setState((s) => ({ toasts: s.toasts.map((t) => (t.id === id ? change(t) : t)) }));
  return {
    report(increment, next) {
      update((t) => ({
        ...t,
        message: next ?? t.message,
        // A message alone keeps a progress without steps turning rather than showing an empty bar.
        progress: {
          ...t.progress!,
          percent: increment > 0 || (t.progress?.percent ?? null) !== null ? Math.min(100, (t.progress?.percent ?? 0) + Math.max(0, increment)) : null,
        },
      }));
    },
    end() {
      dismissToast(id);
    },
  };
}

// One modal at a time: a new dialog answers the one it replaces with null.
function openDialog<T>(build: (id: number, answer: (value: T | null) => void) => NonNullable<ReturnType<typeof useUi.getState>["dialog"]>): Promise<T | null> {
  return new Promise((resolve) => {
    const previous = useUi.getState().dialog;
    const id = nextId++;
    const answer = (value: T | null) => {
      if (useUi.getState().dialog?.id === id) useUi.setState({ dialog: null });
      resolve(value);
    };
    useUi.setState({ dialog: build(id, answer) });
    previous?.answer(null as never);
  });
}

export function choose(title: string, message: string, buttons: DialogButton[]): Promise<string | null> {
  return openDialog<string>((id, answer) => ({ kind: "choose", id, title, message, buttons, answer }));
}

export async function confirm(title: string, message: string, confirmLabel = "OK", danger = false): Promise<boolean> {
  const picked = await choose(title, message, [
    { label: "Cancel", value: "cancel" },
    { label: confirmLabel, value: "ok", primary: true, danger },
  ]);
  return picked === "ok";
}

export function prompt(
  title: string,
  initial = "",
  message = "",
  placeholder = "",
  validate?: (value: string) => string | null,
): Promise<string | null> {
  return openDialog<string>((id, answer) => ({ kind: "prompt", id, title, message, initial, placeholder, validate, answer }));
}

export function pick<T>(title: string, items: { label: string; detail?: string; value: T }[]): Promise<T | null> {
  return openDialog<T>((id, answer) => ({ kind: "pick", id, title, items, answer: answer as (v: unknown) => void }));
}
