// Restarting a helper program that keeps stopping: restart it after an unexpected exit, but once it
// has stopped `limit` times within the window, ask the user instead. The question is worded from the
// same limit the counting uses, so what it says ("three times") is what happened.

const NUMBER_WORDS = ["no", "once", "twice", "three times", "four times", "five times", "six times", "seven times", "eight times", "nine times", "ten times"];

export function timesText(count: number): string {
  return NUMBER_WORDS[count] ?? `${count} times`;
}

function windowText(ms: number): string {
  const minutes = Math.round(ms / 60000);
  const words = ["", "minute", "two minutes", "three minutes", "four minutes", "five minutes", "six minutes", "seven minutes", "eight minutes", "nine minutes", "ten minutes"];
  if (minutes === 1) return "minute";
  return words[minutes] ?? `${minutes} minutes`;
}

export class RestartLimit {
  private exits: number[] = [];

  constructor(
    readonly limit = 3,
    readonly windowMs = 5 * 60_000,
  ) {}

  // Records an unexpected exit; answers "restart", or "ask" when this exit reaches the limit.
  noteExit(nowMs: number): "restart" | "ask" {
    this.exits = this.exits.filter((t) => nowMs - t < this.windowMs);
    this.exits.push(nowMs);
    return this.exits.length >= this.limit ? "ask" : "restart";
  }

  // A restart the user asked for starts the count afresh.
  reset(): void {
    this.exits = [];
  }

  // The question shown when the limit is reached, e.g. "The language server stopped unexpectedly three
  // times in the last five minutes."
  question(what: string): string {
    return `${what} stopped unexpectedly ${timesText(this.limit)} in the last ${windowText(this.windowMs)}.`;
  }
}
