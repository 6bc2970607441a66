// One poll for every light terminal screen on the page: the back end's screens of the terminals whose
// panes show them, asked together a few times a second, each answered only when it changed.
import { api } from "../../api";
import { afterPaint } from "../../perf/after_paint";
import { inputActive } from "../../perf/input_activity";
import { timed } from "../../perf/timings";
import type { LightSnapshot } from "./light_render";

// Often enough that output reads as live; no more often while the user types elsewhere, when the
// frames are theirs.
export const LIGHT_POLL_MS = 150;
export const LIGHT_POLL_INPUT_MS = 300;
const LIGHT_POLL_RETRY_MS = 1000;
// The back end answers at most this many screens a call.
const MAX_PER_CALL = 64;
// While the user types elsewhere, the screens share one small budget: a poll asks this many of them,
// in turn, instead of all. Twenty flooding screens drawn at once took 5-18 ms of a frame every poll
// beside each keystroke; in turns each still changes every second or two, and all are asked again
// once the typing stops.
export const LIGHT_INPUT_SCREENS = 4;

// While the user types elsewhere the screens an answer changed are drawn one a frame, each once a
// frame has been painted, not all in the task the answer arrives in: four flooding screens drawn at
// once cost their rows and, in the next frame, their layout and painting, and a keystroke arriving then
// waited behind all four. One a frame bounds what a key can meet to one screen; every changed screen
// is still drawn, with its newest answer, before the next poll is asked for.
let nextDrawFrame: (step: () => void) => void = afterPaint;

export interface LightWatcher {
  // The terminal this watcher shows, or null while it has none yet.
  terminalId(): number | null;
  show(snapshot: LightSnapshot): void;
  // The terminal is no longer known to the back end.
  gone(): void;
}

type Answer = { id: number; version?: number; unchanged?: boolean; gone?: boolean } & Partial<LightSnapshot>;

const watchers = new Map<LightWatcher, number>();
let timer: ReturnType<typeof setTimeout> | null = null;
let polling = false;
// Bumped by a reset: a poll still out then leaves the state it finds alone.
let generation = 0;
// Where the next turn starts among the watchers while input goes elsewhere.
let turn = 0;

function schedule(delay: number): void {
  if (timer !== null || polling || watchers.size === 0) return;
  timer = setTimeout(() => {
    timer = null;
    void poll();
  }, delay);
}

// The watchers this poll asks: all of them, or while the user types elsewhere the next few in turn.
function thisTurn<T>(all: T[]): T[] {
  if (!inputActive() || all.length <= LIGHT_INPUT_SCREENS) return all;
  const start = turn % all.length;
  turn = start + LIGHT_INPUT_SCREENS;
  return [...all, ...all].slice(start, start + LIGHT_INPUT_SCREENS);
}

async function poll(): Promise<void> {
  const asked = thisTurn(
    [...watchers.entries()]
      .map(([watcher, version]) => ({ watcher, id: watcher.terminalId(), version }))
      .filter((w): w is { watcher: LightWatcher; id: number; version: number } => w.id !== null),
  );
  if (asked.length === 0) {
    schedule(LIGHT_POLL_MS);
    return;
  }
  polling = true;
  const mine = generation;
  let failed = false;
  try {
    for (let from = 0; from < asked.length; from += MAX_PER_CALL) {
      const part = asked.slice(from, from + MAX_PER_CALL);
      // Whether the user works elsewhere goes with every poll: the back end may then read a flood in a
      // light pane at a bounded rate, and reads it at the full rate again once a poll says no.
      const reply = await api.terminal.terminal_screens<{ screens: Answer[] }>({
        screens: part.map(({ id, version }) => ({ id, version })),
        inputElsewhere: inputActive(),
      });
      const changed: Drawing[] = [];
      part.forEach(({ watcher, id }, i) => {
        const answer = reply.screens[i];
        if (!answer || !current(watcher, id, answer)) return;
        if (answer.gone) watcher.gone();
        else if (!answer.unchanged && answer.rows) changed.push({ watcher, id, answer });
      });
      await drawInTurn(changed);
    }
  } catch {
    failed = true;
  }
  if (mine !== generation) return;
  polling = false;
  schedule(failed ? LIGHT_POLL_RETRY_MS : inputActive() ? LIGHT_POLL_INPUT_MS : LIGHT_POLL_MS);
}

interface Drawing {
  watcher: LightWatcher;
  id: number;
  answer: Answer;
}

// A watcher let go (or moved to another terminal) while the call was out takes nothing.
function current(watcher: LightWatcher, id: number, answer: Answer): boolean {
  return answer.id === id && watchers.has(watcher) && watcher.terminalId() === id;
}

function draw({ watcher, id, answer }: Drawing): void {
  if (!current(watcher, id, answer)) return;
  try {
    timed("terminal.light", () => watcher.show(answer as LightSnapshot));
    watchers.set(watcher, answer.version ?? 0);
  } catch {
    // Drawn in a later frame, outside the poll: a screen that fails keeps its version and is asked
    // again, and the poll goes on.
  }
}

// Draws the changed screens: all at once, or while input goes elsewhere one a frame (the rest in one
// go once the typing stops). Resolves when every one has been drawn.
function drawInTurn(changed: Drawing[]): Promise<void> {
  return new Promise((resolve) => {
    let next = 0;
    const step = () => {
      const quota = inputActive() ? 1 : changed.length;
      for (let drawn = 0; drawn < quota && next < changed.length; drawn++) draw(changed[next++]);
      if (next < changed.length) nextDrawFrame(step);
      else resolve();
    };
    if (changed.length > 0 && inputActive()) nextDrawFrame(step);
    else step();
  });
}

// Starts showing the back end's screen to `watcher`: at once, then whenever it changes. Answers the
// function that stops it.
export function watchLightScreen(watcher: LightWatcher): () => void {
  watchers.set(watcher, 0);
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  schedule(0);
  return () => {
    watchers.delete(watcher);
  };
}

// For tests: how the draws wait for the next painted frame.
export function setLightDrawFrame(schedule: (step: () => void) => void): void {
  nextDrawFrame = schedule;
}

// For tests: forgets every watcher and the pending poll.
export function resetLightScreens(): void {
  nextDrawFrame = afterPaint;
  generation += 1;
  polling = false;
  watchers.clear();
  if (timer !== null) clearTimeout(timer);
  timer = null;
  turn = 0;
}
