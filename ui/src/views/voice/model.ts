// The pure part of dictation and voice in the page: what the indicator shows for each dictation
// event, the level meter, and reading spoken phrases as commands.

import type { DictationEvent, DictationInfo } from "../../api/dictation_types";

export type IndicatorPhase = "idle" | "listening" | "working" | "failed";

export interface Indicator {
  phase: IndicatorPhase;
  // The take the indicator follows (0 before the first).
  take: number;
  trigger: "button" | "hotkey";
  level: number;
  // What a failure says, while it is shown.
  message: string | null;
}

export const IDLE: Indicator = { phase: "idle", take: 0, trigger: "button", level: 0, message: null };

// How long a failure stays on the indicator: "nothing heard" briefly, other failures longer.
export function failureShowMs(event: DictationEvent): number {
  return event.reason === "nothingHeard" ? 1600 : 2500;
}

export function failureText(event: DictationEvent): string {
  if (event.message) return event.message;
  return event.reason === "nothingHeard" ? "Nothing was heard" : "Dictation failed";
}

// The indicator after one "dictation" event. Events of older takes do not move it back, except a
// cancel, which the back end reports under the newest number.
export function applyDictationEvent(current: Indicator, event: DictationEvent): Indicator {
  if (event.take < current.take) return current;
  const base = { take: event.take, trigger: event.trigger, level: 0, message: null };
  switch (event.phase) {
    case "listening":
      return { ...base, phase: "listening" };
    case "working":
      return { ...base, phase: "working" };
    case "failed":
      return { ...base, phase: "failed", message: failureText(event) };
    case "done":
    case "cancelled":
      return { ...base, phase: "idle" };
  }
  return current;
}

// A level report counts only while the indicator listens to that take.
export function applyLevel(current: Indicator, payload: unknown): Indicator {
  if (!Array.isArray(payload) || payload.length !== 2) return current;
  const [take, level] = payload;
  if (current.phase !== "listening" || take !== current.take) return current;
  const value = typeof level === "number" && Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0;
  return { ...current, level: value };
}

export type Intent =
  | "send"
  | "stop"
  | "allowOnce"
  | "allowAlways"
  | "deny"
  | "yes"
  | "no"
  | "clear"
  | "newConversation"
  | "read"
  | "quiet"
  | "enter"
  | "escape"
  | "tab"
  | "up"
  | "down"
  | "nextAgent"
  | "previousAgent"
  | "help";

const PHRASES: Record<Intent, string[]> = {
  send: ["send", "send it", "send this", "send that", "send message", "send the message", "submit", "posalji", "posalji to", "posalji poruku", "salji"],
  stop: ["stop", "stop it", "stop the agent", "stop agent", "interrupt", "halt", "abort", "stani", "prekini", "zaustavi", "zaustavi agenta"],
  allowOnce: ["allow", "allow it", "approve", "approve it", "approved", "accept", "yes allow", "dozvoli", "odobri", "prihvati"],
  allowAlways: ["always allow", "allow always", "uvijek dozvoli", "dozvoli uvijek"],
  deny: ["deny", "deny it", "reject", "decline", "dont allow", "do not allow", "odbij", "zabrani", "ne dozvoli"],
  yes: ["yes", "yeah", "yep", "confirm", "da", "potvrdi"],
  no: ["no", "nope", "cancel", "close", "close it", "ne", "odustani", "zatvori"],
  clear: ["clear", "clear it", "clear that", "clear the input", "scratch that", "delete that", "erase that", "obrisi", "obrisi to", "brisi"],
  newConversation: ["new conversation", "start a new conversation", "start over", "nova konverzacija", "novi razgovor"],
  read: ["read", "read it", "read that", "read this", "read aloud", "read the answer", "read answer", "read the reply", "read reply", "read the last message", "read last message", "procitaj", "procitaj to", "procitaj odgovor", "citaj"],
  quiet: ["quiet", "be quiet", "silence", "stop reading", "stop talking", "shut up", "tiho", "suti", "prestani citati", "prestani"],
  enter: ["enter", "press enter", "hit enter", "return"],
  escape: ["escape", "press escape", "esc"],
  tab: ["tab", "press tab"],
  up: ["up", "arrow up", "go up", "gore"],
  down: ["down", "arrow down", "go down", "dolje"],
  nextAgent: ["next agent", "sljedeci agent", "iduci agent"],
  previousAgent: ["previous agent", "prethodni agent"],
  help: ["help", "voice help", "voice commands", "what can i say", "pomoc", "sto mogu reci"],
};

const BY_PHRASE = new Map<string, Intent>();
for (const [intent, phrases] of Object.entries(PHRASES) as [Intent, string[]][]) {
  for (const phrase of phrases) BY_PHRASE.set(phrase, intent);
}

// Lower case without accents (posalji for pošalji; đ as d), apostrophes dropped (dont), other
// punctuation as spaces, single spaces.
export function normalizePhrase(text: string): string {
  return plainLowerCase(text).replace(/[^\p{L}\p{N}]+/gu, " ").trim();
}

// Lower case without accents (đ as d) and without apostrophes; punctuation left as it is.
export function plainLowerCase(text: string): string {
  return text.toLowerCase().replace(/\u0111/g, "d").normalize("NFD").replace(/\p{M}/gu, "").replace(/['\u2019]/g, "");
}

// Said before a phrase: the product's name (one word or two, or either half), optionally after
// "hey"/"ok"/"okay" for the second half, and "please" in English and Croatian.
const LEADING = ["hey mirva", "ok mirva", "okay mirva", "zolt mirva", "zoltmirva", "zolt", "mirva", "molim te", "molim", "please"];
export const TRAILING_POLITENESS = ["thank you", "molim te", "thanks", "please", "molim", "hvala"];

function withoutWords(phrase: string, words: string, atStart: boolean): string | null {
  if (phrase === words) return null;
  if (atStart) return phrase.startsWith(words + " ") ? phrase.slice(words.length + 1) : null;
  return phrase.endsWith(" " + words) ? phrase.slice(0, -(words.length + 1)) : null;
}

// Strips, repeatedly, a leading form of address or politeness and a trailing politeness word, never
// the whole phrase ("please" alone stays "please").
export function stripAddress(normalized: string): string {
  let phrase = normalized;
  for (let changed = true; changed; ) {
    changed = false;
    for (const words of LEADING) {
      const rest = withoutWords(phrase, words, true);
      if (rest !== null) {
        phrase = rest;
        changed = true;
      }
    }
    for (const words of TRAILING_POLITENESS) {
      const rest = withoutWords(phrase, words, false);
      if (rest !== null) {
        phrase = rest;
        changed = true;
      }
    }
  }
  return phrase;
}

export function matchIntent(text: string): Intent | null {
  return BY_PHRASE.get(stripAddress(normalizePhrase(text))) ?? null;
}

// Answers to dialogs and tool approvals: only the window's own dictation may give them, never a
// command an outside tool sent, which could otherwise approve what it asked for itself.
export const ANSWERING_INTENTS: ReadonlySet<Intent> = new Set<Intent>(["allowOnce", "allowAlways", "deny", "yes", "no"]);

export type UtteranceOrigin = "dictation" | "outside";

export function intentAllowed(intent: Intent, origin: UtteranceOrigin): boolean {
  return origin === "dictation" || !ANSWERING_INTENTS.has(intent);
}

export const INTENT_SAID: Record<Intent, string> = {
  send: "Send",
  stop: "Stop the agent",
  allowOnce: "Allow once",
  allowAlways: "Always allow",
  deny: "Deny",
  yes: "Yes",
  no: "No",
  clear: "Clear the input",
  newConversation: "New conversation",
  read: "Read aloud",
  quiet: "Quiet",
  enter: "Enter",
  escape: "Escape",
  tab: "Tab",
  up: "Up",
  down: "Down",
  nextAgent: "Next agent",
  previousAgent: "Previous agent",
  help: "Voice help",
};

export const HELP_TEXT =
  "Say: send, stop, clear, read, quiet, enter, escape, tab, up, down, next agent, previous agent, " +
  "new conversation, or \u201ccommand\u201d and a command's name.";

// "command …" or "naredba …" opens the palette with the words that follow.
export function paletteWords(text: string): string | null {
  const words = stripAddress(normalizePhrase(text));
  const match = /^(?:command|naredba) (.+)$/.exec(words);
  return match ? match[1] : null;
}

const HOTKEY_LABELS: Record<string, string> = {
  "ctrl+shift+win": "Ctrl+Shift+Win",
  "ctrl+win": "Ctrl+Win",
  "ctrl+shift+space": "Ctrl+Shift+Space",
};

// What the user should know before a take: whether a speech-to-text key is there (the program's own
// or Vexmur's) and whether the push-to-talk keys can be read on this desktop.
export function dictationReadiness(info: Pick<DictationInfo, "hasKey" | "vexmurHasKey" | "hotkey" | "hotkeyAvailable">): {
  hasKey: boolean;
  hotkey: "works" | "unavailable" | "off";
  text: string;
} {
  const hasKey = info.hasKey || info.vexmurHasKey;
  const keyText = hasKey ? "" : "No Groq API key is set, so takes cannot be turned into text (Voice: Set Groq API Key).";
  const label = HOTKEY_LABELS[info.hotkey] ?? info.hotkey;
  const hotkey = info.hotkey === "off" || !info.hotkey ? "off" : info.hotkeyAvailable ? "works" : "unavailable";
  const hotkeyText =
    hotkey === "off"
      ? "Push-to-talk is off."
      : hotkey === "works"
        ? `Hold ${label} to talk.`
        : `Push-to-talk (${label}) cannot be read on this desktop: use this button.`;
  return { hasKey, hotkey, text: [keyText, hotkeyText].filter(Boolean).join(" ") };
}
