// Commands and keys that come before the rest of the workbench is in (the views loaded after the start,
// the docking library) wait for it, in order, instead of finding no command or no canvas: a side view's
// chord pressed as the window appears opens the view, and what is typed after a held command (into the
// palette it opens, say) reaches it once it is there.

import { keyFromCode } from "../commands/chords";
import { runCommand } from "../commands/registry";

type Held = { kind: "command"; id: string } | { kind: "key"; init: KeyboardEventInit };

let holding = false;
// While a held item is replayed: what it does (a key through the router, a command) is not held again.
let passing = false;
const held: Held[] = [];

// Holds commands and keys until DONE settles, then replays them in their order.
export function holdUntil(done: Promise<unknown>): void {
  holding = true;
  void done.then(release, release);
}

// What a command or a key did (a palette opened, a view shown) is drawn, and has taken the keyboard,
// by the next frame; the next held key goes there. Bounded, for a page that draws no frames.
function drawn(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

// Keys and commands that come while the replay runs join its end, so the order stays the user's.
async function release(): Promise<void> {
  while (held.length) {
    const item = held.shift()!;
    let acted = true;
    passing = true;
    try {
      if (item.kind === "command") runCommand(item.id);
      else acted = replayKey(item.init);
    } catch (error) {
      console.error(error);
    } finally {
      passing = false;
    }
    if (acted) await drawn();
  }
  holding = false;
}

export function holdingStart(): boolean {
  return holding;
}

// Answers whether the command was held (the registry runs it otherwise).
export function holdCommand(id: string): boolean {
  if (!holding || passing) return false;
  held.push({ kind: "command", id });
  return true;
}

function editable(target: EventTarget | null): target is HTMLElement {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  return target instanceof HTMLTextAreaElement || (target instanceof HTMLInputElement && !["checkbox", "radio", "button", "submit"].includes(target.type));
}

// The chords a text field keeps for itself when no command takes them: moving, selecting, deleting,
// the clipboard and undo.
const EDITING_KEYS = new Set(["a", "c", "v", "x", "z", "y", "left", "right", "up", "down", "home", "end", "backspace", "delete"]);

// A key whose command may be among those still loading: a modifier chord or a function key.
function mayBeCommand(event: KeyboardEvent): boolean {
  const key = keyFromCode(event.code);
  if (!key) return false;
  if (/^f\d+$/.test(key)) return true;
  if (!event.ctrlKey && !event.altKey && !event.metaKey) return false;
  return !(editable(event.target) && !event.altKey && !event.metaKey && EDITING_KEYS.has(key));
}

const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);

// The key router asks for each key that no command it knows took. Answers whether the key was held:
// every key after a held command or key (until the replay), and a chord whose command may be loading.
export function holdKey(event: KeyboardEvent): boolean {
  if (!holding || passing || MODIFIERS.has(event.key)) return false;
  if (!held.length && !mayBeCommand(event)) return false;
  held.push({
    kind: "key",
    init: {
      key: event.key,
      code: event.code,
      ctrlKey: event.ctrlKey,
      shiftKey: event.shiftKey,
      altKey: event.altKey,
      metaKey: event.metaKey,
      repeat: event.repeat,
      location: event.location,
    },
  });
  event.preventDefault();
  event.stopPropagation();
  return true;
}

// A held key goes to whatever has the keyboard now, through the key router like any key; a character
// nothing took is typed into the field that has the keyboard (a key event made by the page types
// nothing). Answers whether something took the key (a command may then have changed the screen).
function replayKey(init: KeyboardEventInit): boolean {
  const target = (document.activeElement as HTMLElement | null) ?? document.body;
  const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true, composed: true });
  if (!target.dispatchEvent(event)) return true;
  const text = init.key ?? "";
  if (text.length === 1 && !init.ctrlKey && !init.altKey && !init.metaKey && editable(target)) typeInto(target, text);
  return false;
}

// Typed as the user's own key would: at the caret, with the field's input event (React's onChange).
function typeInto(target: HTMLElement, text: string): void {
  if (typeof document.execCommand === "function" && document.execCommand("insertText", false, text)) return;
  if (!(target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) return;
  const start = target.selectionStart ?? target.value.length;
  target.setRangeText(text, start, target.selectionEnd ?? start, "end");
  target.dispatchEvent(new InputEvent("input", { bubbles: true, data: text, inputType: "insertText" }));
}

// For tests: a page that starts again.
export function resetGateForTest(): void {
  holding = false;
  passing = false;
  held.length = 0;
}
