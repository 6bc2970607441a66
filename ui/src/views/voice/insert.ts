// Putting dictated text where the user types: the focused text field, else the last one that had the
// keyboard, else the clipboard.

let lastEditable: HTMLElement | null = null;

export function isEditable(element: Element | null): element is HTMLElement {
  if (!(element instanceof HTMLElement)) return false;
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  if (element instanceof HTMLInputElement) {
    const textual = ["text", "search", "url", "email", "tel", ""].includes(element.type);
    return textual && !element.readOnly && !element.disabled;
  }
  return element.isContentEditable;
}

// Remembers the text field that had the keyboard last, so that pressing the dictation button (or
// anything else) does not lose where the words should go.
export function trackEditableFocus(): () => void {
  const onFocus = (event: FocusEvent) => {
    if (isEditable(event.target as Element)) lastEditable = event.target as HTMLElement;
  };
  document.addEventListener("focusin", onFocus, true);
  return () => document.removeEventListener("focusin", onFocus, true);
}

export function typingTarget(): HTMLElement | null {
  const active = document.activeElement;
  if (isEditable(active)) return active;
  if (lastEditable && lastEditable.isConnected && isEditable(lastEditable)) return lastEditable;
  return null;
}

// Inserts at the caret as if typed, so the field's own handlers (and undo) see it; answers false
// when nothing takes typing.
export function insertText(text: string): boolean {
  const target = typingTarget();
  if (!target) return false;
  if (document.activeElement !== target) target.focus();
  const before = target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement ? target.value : null;
  if (document.execCommand("insertText", false, text)) {
    if (before === null || (target as HTMLInputElement).value !== before) return true;
  }
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
    const start = target.selectionStart ?? target.value.length;
    const end = target.selectionEnd ?? start;
    const next = target.value.slice(0, start) + text + target.value.slice(end);
    // Through the prototype's setter, so a controlled field's change handler runs.
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(target), "value")?.set;
    setter?.call(target, next);
    target.setSelectionRange(start + text.length, start + text.length);
    target.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  }
  return false;
}

// The text of the focused field's selection, else of the page's selection, else the field's whole text.
export function textToRead(): string {
  const target = typingTarget();
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
    const start = target.selectionStart ?? 0;
    const end = target.selectionEnd ?? 0;
    if (end > start) return target.value.slice(start, end);
  }
  const selected = window.getSelection()?.toString() ?? "";
  if (selected.trim()) return selected;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return target.value;
  return target?.innerText ?? "";
}

// Sends a key press to the focused element (the voice commands Enter, Escape, Tab, Up and Down).
export function pressKey(key: "Enter" | "Escape" | "Tab" | "ArrowUp" | "ArrowDown"): void {
  const target = (document.activeElement as HTMLElement | null) ?? document.body;
  const init: KeyboardEventInit = { key, code: key, bubbles: true, cancelable: true };
  target.dispatchEvent(new KeyboardEvent("keydown", init));
  target.dispatchEvent(new KeyboardEvent("keyup", init));
}
