// The checks the back end makes on a message and on a BRINDAXEL set-up, made again here so the box
// can say what is wrong before anything is sent. The back end's answer still decides.
import type { BrindoConfig } from "./types";

export const MAX_MESSAGE_CHARS = 12000;
export const MAX_COMMAND_CHARS = 500;
export const MAX_ROUNDS = 5;
export const MIN_TIMEOUT_SECS = 10;
export const MAX_TIMEOUT_SECS = 3600;

// Unicode white space as the back end trims it (not JavaScript's trim, which also takes the BOM).
const trimUnicode = (text: string) => text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");

// A queue is named by 1 to 100 ASCII letters, digits, '-' and '_'.
export const isComposerTarget = (target: string) => /^[A-Za-z0-9_-]{1,100}$/.test(target);

// The text as it would be stored, or the reason it would be refused.
export function checkMessage(raw: string): { text: string } | { error: string } {
  const text = trimUnicode(raw.replace(/\r\n/g, "\n").replace(/\r/g, "\n"));
  if (!text) return { error: "the message is empty" };
  if ([...text].length > MAX_MESSAGE_CHARS) return { error: `the message is longer than ${MAX_MESSAGE_CHARS} characters` };
  if (/[\u0000-\u0008\u000B-\u001F\u007F-\u009F]/u.test(text)) return { error: "the message contains control characters" };
  return { text };
}

// The first thing wrong with a BRINDAXEL set-up, in the order the back end checks it, or null.
export function checkBrindoConfig(config: BrindoConfig): string | null {
  const command = trimUnicode(config.command);
  const chars = [...command];
  if (!command || chars.length > MAX_COMMAND_CHARS || chars.some((c) => c < " " || (c >= "\u007f" && c < "\u00a0"))) {
    return `the verification command must be one line of at most ${MAX_COMMAND_CHARS} characters`;
  }
  if (!Number.isInteger(config.maxRounds) || config.maxRounds < 0 || config.maxRounds > MAX_ROUNDS) return `at most ${MAX_ROUNDS} correction rounds`;
  if (!Number.isInteger(config.timeoutSecs) || config.timeoutSecs < MIN_TIMEOUT_SECS || config.timeoutSecs > MAX_TIMEOUT_SECS) {
    return "the timeout must be between 10 s and 1 h";
  }
  return null;
}
