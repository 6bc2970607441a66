// Key chords: the text form users write in `keybindings`, the chord a key event stands for, and how a
// chord is shown. A chord is its modifiers in the order ctrl, shift, alt, meta, then one key, joined by "+".

export const MODIFIERS = ["ctrl", "shift", "alt", "meta"] as const;

const MODIFIER_ALIASES: Record<string, string> = {
  ctrl: "ctrl",
  control: "ctrl",
  shift: "shift",
  alt: "alt",
  option: "alt",
  meta: "meta",
  cmd: "meta",
};

// Physical keys by their code; any other key gives no chord.
const NAMED_CODES: Record<string, string> = {
  Backquote: "`",
  Backslash: "\\",
  BracketLeft: "[",
  BracketRight: "]",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Semicolon: ";",
  Quote: "'",
  Minus: "-",
  Equal: "=",
  Space: "space",
  Enter: "enter",
  NumpadEnter: "enter",
  Escape: "escape",
  Tab: "tab",
  Backspace: "backspace",
  Delete: "delete",
  Insert: "insert",
  Home: "home",
  End: "end",
  PageUp: "pageup",
  PageDown: "pagedown",
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
  NumpadAdd: "numpad_add",
  NumpadSubtract: "numpad_subtract",
  Numpad0: "numpad0",
};

const KEY_NAMES = new Set<string>(Object.values(NAMED_CODES));

// The key part of a chord from a physical key code, or null for keys that give no chord.
export function keyFromCode(code: string): string | null {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code.toLowerCase();
  return NAMED_CODES[code] ?? null;
}

function isKeyName(key: string): boolean {
  return /^[a-z0-9]$/.test(key) || /^f([1-9]|1[0-9]|2[0-4])$/.test(key) || KEY_NAMES.has(key);
}

// The character a key types on its own on a US layout; AltGr is recognised by a different one.
function plainCharacter(key: string): string | null {
  if (key.length === 1) return key;
  return key === "space" ? " " : null;
}

export interface KeyLike {
  code: string;
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  getModifierState?: (key: string) => boolean;
}

// The chord of a key event, or null: modifier keys alone, keys without a chord, and AltGr
// combinations (Ctrl and Alt held while the key types another character than its own).
export function chordFromEvent(event: KeyLike): string | null {
  const key = keyFromCode(event.code);
  if (!key) return null;
  if (event.ctrlKey && event.altKey) {
    if (event.getModifierState?.("AltGraph")) return null;
    const own = plainCharacter(key);
    const typed = event.key.length === 1 ? event.key.toLowerCase() : null;
    // Shift changes the character by itself, so only an unshifted key can be told apart.
    if (!event.shiftKey && own && typed && typed !== own) return null;
  }
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("ctrl");
  if (event.shiftKey) parts.push("shift");
  if (event.altKey) parts.push("alt");
  if (event.metaKey) parts.push("meta");
  parts.push(key);
  return parts.join("+");
}

// A chord as users write it, in its normal form: lower case, modifier aliases resolved, modifiers in
// their fixed order. Null when it is not a chord: no key, a modifier as the key, a non-modifier before
// the key, or a key that no physical key gives.
export function normalizeChord(text: string): string | null {
  const raw = text.trim().toLowerCase();
  if (!raw) return null;
  const parts = raw.split("+");
  const key = parts.pop()!.trim();
  if (!key || key in MODIFIER_ALIASES) return null;
  const mods = new Set<string>();
  for (const part of parts) {
    const mod = MODIFIER_ALIASES[part.trim()];
    if (!mod || mods.has(mod)) return null;
    mods.add(mod);
  }
  const normalKey = key === "esc" ? "escape" : key === "return" ? "enter" : key;
  if (!isKeyName(normalKey)) return null;
  return [...MODIFIERS.filter((m) => mods.has(m)), normalKey].join("+");
}

const SHOWN_KEYS: Record<string, string> = {
  numpad_add: "Numpad Plus",
  numpad_subtract: "Numpad Minus",
  numpad0: "Numpad 0",
  pageup: "PageUp",
  pagedown: "PageDown",
  backspace: "Backspace",
  escape: "Escape",
};

// Characters the keyboard layout puts on keys, by key name, where the page could learn them.
let layoutCharacters: Map<string, string> = new Map();

export function setLayoutCharacters(characters: Map<string, string>): void {
  layoutCharacters = characters;
}

// Reads the keyboard layout where the web view offers it; keys keep their own names otherwise.
export async function readKeyboardLayout(): Promise<void> {
  const keyboard = (navigator as Navigator & { keyboard?: { getLayoutMap?: () => Promise<Map<string, string>> } }).keyboard;
  if (!keyboard?.getLayoutMap) return;
  try {
    const map = await keyboard.getLayoutMap();
    const characters = new Map<string, string>();
    map.forEach((character, code) => {
      const key = keyFromCode(code);
      if (key && character) characters.set(key, character);
    });
    setLayoutCharacters(characters);
  } catch {
    // Chords keep their US names.
  }
}

function showKey(key: string): string {
  if (SHOWN_KEYS[key]) return SHOWN_KEYS[key];
  const character = layoutCharacters.get(key) ?? key;
  if (character === "+") return "Plus";
  if (character.length === 1) return character.toUpperCase();
  return character[0].toUpperCase() + character.slice(1);
}

// How a chord is shown: capitalised parts ("Ctrl+Shift+P"), "+" as "Plus", numpad keys by name.
export function displayChord(chord: string | null | undefined): string {
  if (!chord) return "";
  const normal = normalizeChord(chord);
  if (!normal) return "";
  const parts = normal.split("+");
  const key = parts.pop()!;
  return [...parts.map((m) => m[0].toUpperCase() + m.slice(1)), showKey(key)].join("+");
}
