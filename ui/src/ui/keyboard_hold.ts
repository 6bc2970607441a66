// Keys typed for a surface that is still opening. A terminal asked for by a key (Ctrl+`) takes a
// moment to load and start; until then the keyboard stayed where it was, and the first keys typed
// after the chord went into the code editor that had it and changed the open file. While a terminal
// opens, the keyboard is held by an element of its own that keeps what is typed; the terminal takes
// those keys when it gets the keyboard. Keys it never takes (it failed to open, the user clicked
// elsewhere) go nowhere.

import { keyboardInOverlay } from "./keyboard_overlay";

interface Hold {
  paneId: string;
  el: HTMLTextAreaElement;
  data: string[];
  timer: ReturnType<typeof setTimeout>;
}

// How long keys are kept for a terminal that does not take them.
const HOLD_MS = 15000;

let hold: Hold | null = null;

const ARROWS: Record<string, string> = { ArrowUp: "A", ArrowDown: "B", ArrowRight: "C", ArrowLeft: "D" };
const NAMED: Record<string, string> = { Enter: "\r", Backspace: "\x7f", Tab: "\t", Escape: "\x1b" };

// What a terminal's program receives for a key, as the emulator would send it; null for keys that
// send nothing (modifiers alone, function keys).
export function keyInput(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey">): string | null {
  if (e.metaKey) return null;
  const prefix = e.altKey ? "\x1b" : "";
  if (e.key in NAMED) return prefix + NAMED[e.key];
  if (e.key in ARROWS) return `\x1b[${ARROWS[e.key]}`;
  if ([...e.key].length !== 1) return null;
  if (e.ctrlKey) {
    const code = e.key.toUpperCase().charCodeAt(0);
    return code >= 64 && code <= 95 ? prefix + String.fromCharCode(code & 31) : null;
  }
  return prefix + e.key;
}

function release(): void {
  const gone = hold;
  if (!gone) return;
  hold = null;
  clearTimeout(gone.timer);
  gone.el.remove();
}

// Holds the keyboard for the pane `paneId` is about to show; a second hold replaces the first. The
// palette, a dialog or a menu that has the keyboard keeps it: what is typed next is theirs.
export function holdKeyboardFor(paneId: string, ms = HOLD_MS): void {
  release();
  if (keyboardInOverlay()) return;
  const el = document.createElement("textarea");
  el.dataset.keyboardHold = paneId;
  el.setAttribute("aria-hidden", "true");
  el.tabIndex = -1;
  el.style.cssText = "position:fixed;left:-10000px;top:0;width:1px;height:1px;opacity:0;pointer-events:none";
  const mine: Hold = { paneId, el, data: [], timer: setTimeout(() => hold === mine && release(), ms) };
  el.addEventListener("keydown", (e) => {
    // The window's own chords have run already (its handler captures); the rest is the terminal's.
    if (e.defaultPrevented || e.isComposing) return;
    const input = keyInput(e);
    if (input === null) return;
    e.preventDefault();
    mine.data.push(input);
  });
  // Text that arrives without a key (an input method) is kept too.
  el.addEventListener("input", () => {
    if (el.value) mine.data.push(el.value);
    el.value = "";
  });
  // The keyboard went elsewhere: to the terminal (which took the keys in its focus event, just after
  // this one) or to where the user clicked.
  el.addEventListener("blur", () => setTimeout(() => hold === mine && release(), 0));
  document.body.append(el);
  hold = mine;
  el.focus();
}

// The keys held for `paneId`, once; the hold ends.
export function takeHeldKeys(paneId: string): string {
  if (!hold || hold.paneId !== paneId) return "";
  const data = hold.data.join("");
  release();
  return data;
}

// Whether the keyboard is held for a surface still opening (as good as nothing focused).
export function keyboardHeld(): boolean {
  return !!hold && document.activeElement === hold.el;
}
