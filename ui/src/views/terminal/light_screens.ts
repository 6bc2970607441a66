// One poll for every light terminal screen on the page: the back end's screens of the terminals whose
// panes show them, asked together, each answered only when it changed. The back end says when a screen
// the page read has moved on ("terminal-screen" with its terminal's id, once per read), so a poll asks
// only the screens that moved, those not read yet and those just shown: a grid of idle agents makes
// no calls and keeps no timer, and a changed screen is asked as soon as the poll's pace allows.
import { api } from "../../api";
import { bridgePresent, listen } from "../../bridge";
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

interface Watched {
  // The version drawn from the last answer (0: none yet).
  version: number;
  // The terminal the last call asked for this watcher, or null.
  askedId: number | null;
  // Asked at the next poll whatever the notices say: new, shown again, or its last answer not drawn.
  fresh: boolean;
}

const watchers = new Map<LightWatcher, Watched>();
let timer: ReturnType<typeof setTimeout> | null = null;
let polling = false;
// Bumped by a reset: a poll still out then leaves the state it finds alone.
let generation = 0;
// Where the next turn starts among the watchers while input goes elsewhere.
let turn = 0;
// Whether the back end's notices are heard; until then every screen is asked every poll.
let pushed = false;
let hooking = false;
// Terminals whose screens moved since the page last read them.
const moved = new Set<number>();
let lastPollEnd = -Infinity;

const pollGap = () => (inputActive() ? LIGHT_POLL_INPUT_MS : LIGHT_POLL_MS);

function schedule(delay: number): void {
  if (timer !== null || polling || watchers.size === 0) return;
  timer = setTimeout(() => {
    timer = null;
    void poll();
  }, delay);
}

// The next poll comes no sooner than the pace allows after the last one ended.
function scheduleSoon(): void {
  schedule(Math.max(0, lastPollEnd + pollGap() - performance.now()));
}

function hookNotices(): void {
  if (pushed || hooking || typeof window === "undefined" || !bridgePresent()) return;
  hooking = true;
  listen<number>("terminal-screen", (id) => {
    if (typeof id === "number") noteScreenMoved(id);
  })
    .then(() => setLightPush(true))
    .catch(() => {})
    .finally(() => {
      hooking = false;
    });
}

// The back end's notice: the screen of terminal `id` moved on since the page last read it.
export function noteScreenMoved(id: number): void {
  if (!pushed) return;
  moved.add(id);
  scheduleSoon();
}

// Notices heard from now on (or no longer): every screen is read once more, so that each read from
// here on is one the back end will tell of.
export function setLightPush(on: boolean): void {
  pushed = on;
  moved.clear();
  for (const watched of watchers.values()) watched.fresh = true;
  scheduleSoon();
}

// Whether a poll asks this watcher's screen now.
function wanted(watched: Watched, id: number): boolean {
  return !pushed || watched.fresh || watched.askedId !== id || moved.has(id);
}

// The watchers this poll asks: all of them, or while the user types elsewhere the next few in turn.
function thisTurn<T>(all: T[]): T[] {
  if (!inputActive() || all.length <= LIGHT_INPUT_SCREENS) return all;
  const start = turn % all.length;
  turn = start + LIGHT_INPUT_SCREENS;
  return [...all, ...all].slice(start, start + LIGHT_INPUT_SCREENS);
}

async function poll(): Promise<void> {
  const shown: { watcher: LightWatcher; watched: Watched; id: number }[] = [];
  for (const [watcher, watched] of watchers) {
    const id = watcher.terminalId();
    // Not drawn now (behind another tab): read afresh once it is.
    if (id === null) watched.fresh = true;
    else shown.push({ watcher, watched, id });
  }
  // A notice for a screen no watcher shows is of no use any more.
  const shownIds = new Set(shown.map((w) => w.id));
  for (const id of moved) if (!shownIds.has(id)) moved.delete(id);
  const asked = thisTurn(shown.filter(({ watched, id }) => wanted(watched, id))).map(({ watcher, watched, id }) => {
    // Another terminal than last time: its screen from the start.
    const version = watched.askedId === id ? watched.version : 0;
    watched.askedId = id;
    watched.version = version;
    watched.fresh = false;
    moved.delete(id);
    return { watcher, watched, id, version };
  });
  if (asked.length === 0) {
    lastPollEnd = performance.now();
    scheduleNext(false);
    return;
  }
  polling = true;
  const mine = generation;
  let failed = false;
  try {
    for (let from = 0; from < asked.length; from += MAX_PER_CALL) {
      const part = asked.slice(from, from + MAX_PER_CALL);
      // Whether the user works elsewhere goes with every poll: the back end may then read a flood in a
      // light pane at a bounded rate, and reads it at the full rate again once a poll says no. A flood
      // changes its screen, so its screen is asked, and the word sent, at every poll while it lasts.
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
    for (const { watched } of asked) watched.fresh = true;
  }
  if (mine !== generation) return;
  polling = false;
  lastPollEnd = performance.now();
  scheduleNext(failed);
}

function scheduleNext(failed: boolean): void {
  if (failed) return schedule(LIGHT_POLL_RETRY_MS);
  if (!pushed) return schedule(pollGap());
  // With notices the poll goes on only while something waits to be asked, or a watcher is not drawn
  // and may be shown any moment; the next notice starts it again.
  for (const [watcher, watched] of watchers) {
    const id = watcher.terminalId();
    if (id === null || wanted(watched, id)) return schedule(pollGap());
  }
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
    const watched = watchers.get(watcher);
    if (watched) watched.version = answer.version ?? 0;
  } catch {
    const watched = watchers.get(watcher);
    if (watched) watched.fresh = true;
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
  hookNotices();
  watchers.set(watcher, { version: 0, askedId: null, fresh: true });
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
  pushed = false;
  moved.clear();
  lastPollEnd = -Infinity;
}
