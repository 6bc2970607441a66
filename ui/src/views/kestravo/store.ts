// The missions as the page holds them: the list of the open folder's missions and one view for each
// mission that a pane shows. Both are read again on "kestravo-changed" (the list, and that mission's
// view when a pane shows it) and, while a mission is at work, every 3000 ms (the list, and the views
// of the missions at work). Reads never overlap: a read asked for while one runs runs once more
// after it, and an answer older than one already shown is dropped.

import { create } from "zustand";
import { api } from "../../api";
import { bridgePresent, errorMessage, listen } from "../../bridge";
import { useWorkspace } from "../../workspace/store";
import { REFRESH_MS, refreshPlan } from "./model";
import type { MissionSummary, MissionView } from "./types";

// The two reads this store makes; tests put a stand-in in their place.
export interface KestravoCalls {
  list(): Promise<MissionSummary[]>;
  view(id: string): Promise<MissionView>;
}

const realCalls: KestravoCalls = {
  list: () => api.kestravo.kestravo_list<MissionSummary[]>(),
  view: (id) => api.kestravo.kestravo_view<MissionView>({ id }),
};

let calls: KestravoCalls = realCalls;

interface KestravoState {
  list: MissionSummary[];
  listLoaded: boolean;
  listError: string | null;
  // One entry per mission a pane shows: null until its first answer.
  views: Record<string, MissionView | null>;
  viewErrors: Record<string, string | null>;
}

const EMPTY: KestravoState = { list: [], listLoaded: false, listError: null, views: {}, viewErrors: {} };

export const useKestravo = create<KestravoState>(() => ({ ...EMPTY }));

// How many panes show each mission.
const watchers = new Map<string, number>();
let listWanted = false;

// One read at a time per target; `again` asks for one more pass after the running one.
interface Flight {
  running: Promise<void> | null;
  again: boolean;
}
const flights = new Map<string, Flight>();

function single(key: string, read: () => Promise<void>): Promise<void> {
  let flight = flights.get(key);
  if (!flight) flights.set(key, (flight = { running: null, again: false }));
  if (flight.running) {
    flight.again = true;
    return flight.running;
  }
  const f = flight;
  f.running = (async () => {
    try {
      do {
        f.again = false;
        await read();
      } while (f.again);
    } finally {
      f.running = null;
    }
  })();
  return f.running;
}

// Answers of a folder that is no longer open are not shown.
let generation = 0;

export function loadList(): Promise<void> {
  hookEvents();
  listWanted = true;
  return single("list", async () => {
    const mine = generation;
    try {
      const list = await calls.list();
      if (mine !== generation) return;
      useKestravo.setState({ list: Array.isArray(list) ? list : [], listLoaded: true, listError: null });
    } catch (error) {
      if (mine !== generation) return;
      useKestravo.setState({ listLoaded: true, listError: errorMessage(error) });
    }
    syncTimer();
  });
}

export function loadView(id: string): Promise<void> {
  return single(`view:${id}`, async () => {
    try {
      const view = await calls.view(id);
      if (!watchers.has(id)) return;
      useKestravo.setState((s) => ({ views: { ...s.views, [id]: view }, viewErrors: { ...s.viewErrors, [id]: null } }));
    } catch (error) {
      if (!watchers.has(id)) return;
      useKestravo.setState((s) => ({ viewErrors: { ...s.viewErrors, [id]: errorMessage(error) } }));
    }
    syncTimer();
  });
}

// A pane shows a mission: its view is read now and kept fresh until the answered closer runs.
export function watchMission(id: string): () => void {
  hookEvents();
  watchers.set(id, (watchers.get(id) ?? 0) + 1);
  if (!(id in useKestravo.getState().views)) useKestravo.setState((s) => ({ views: { ...s.views, [id]: null } }));
  void loadView(id);
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    const left = (watchers.get(id) ?? 1) - 1;
    if (left > 0) {
      watchers.set(id, left);
      return;
    }
    watchers.delete(id);
    useKestravo.setState((s) => {
      const views = { ...s.views };
      const viewErrors = { ...s.viewErrors };
      delete views[id];
      delete viewErrors[id];
      return { views, viewErrors };
    });
    syncTimer();
  };
}

let timer: ReturnType<typeof setInterval> | null = null;

function tick(): void {
  const s = useKestravo.getState();
  const plan = refreshPlan(s.list, s.views);
  if (listWanted) void loadList();
  for (const id of plan.views) void loadView(id);
}

// The timer runs exactly while some mission the page knows is at work.
function syncTimer(): void {
  const s = useKestravo.getState();
  const { poll } = refreshPlan(s.list, s.views);
  if (poll && !timer) timer = setInterval(tick, REFRESH_MS);
  else if (!poll && timer) {
    clearInterval(timer);
    timer = null;
  }
}

export function pollingNow(): boolean {
  return timer !== null;
}

// What "kestravo-changed" does: the list, and that mission's view when a pane shows it.
export function missionChanged(id: unknown): void {
  if (listWanted) void loadList();
  if (typeof id === "string" && watchers.has(id)) void loadView(id);
}

// Another folder: the old folder's list goes at once, the new one is read.
export function folderChanged(): void {
  generation++;
  useKestravo.setState({ list: [], listLoaded: false, listError: null });
  syncTimer();
  if (listWanted) void loadList();
}

// Puts the store back to its first state with the given reads (tests only).
export function resetKestravo(next: KestravoCalls = realCalls): void {
  calls = next;
  watchers.clear();
  flights.clear();
  listWanted = false;
  generation++;
  if (timer) clearInterval(timer);
  timer = null;
  useKestravo.setState({ ...EMPTY }, true);
}

// Events are hooked with the first read, once per page, and only inside the program.
let hooked = false;
function hookEvents(): void {
  if (hooked || typeof window === "undefined" || !bridgePresent()) return;
  hooked = true;
  void listen<string>("kestravo-changed", (id) => missionChanged(id)).catch(() => {});
  useWorkspace.subscribe((s, prev) => {
    if (s.roots !== prev.roots) folderChanged();
  });
}
