// Toasts and modal questions, callable from anywhere in the page. The shell's store renders them;
// these are the entry points views use.
// NOTE: placeholder bodies until the shell's store lands; the names and signatures are the contract.

export type ToastKind = "info" | "success" | "warning" | "error";

export function notify(kind: ToastKind, message: string, _timeMs?: number): void {
  (kind === "error" ? console.error : console.log)(message);
}

export async function confirm(_title: string, message: string, _confirmLabel = "OK", _danger = false): Promise<boolean> {
  return window.confirm(message);
}

export async function prompt(
  _title: string,
  initial = "",
  message = "",
  _placeholder = "",
  _validate?: (value: string) => string | null,
): Promise<string | null> {
  return window.prompt(message, initial);
}
