import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const calls: { screens: { id: number; version: number }[]; inputElsewhere?: boolean }[] = [];
let answer: (args: { screens: { id: number; version: number }[] }) => unknown = () => ({ screens: [] });

vi.mock("../../api", () => ({
  api: {
    terminal: {
      terminal_screens: async (args: { screens: { id: number; version: number }[]; inputElsewhere?: boolean }) => {
        calls.push(args);
        return answer(args);
      },
    },
  },
}));

const { watchLightScreen, resetLightScreens, setLightDrawFrame, setLightPush, noteScreenMoved, LIGHT_POLL_MS, LIGHT_POLL_INPUT_MS, LIGHT_INPUT_SCREENS } =
  await import("./light_screens");
const { noteInput } = await import("../../perf/input_activity");
import type { LightSnapshot } from "./light_render";

const full = (id: number, version: number, text: string) => ({
  id,
  version,
  cols: 80,
  rows: [[[text, 0]]],
  styles: [{}],
  cursor: { row: 0, col: 0, visible: true },
});

function watcher(id: number | null) {
  const shown: LightSnapshot[] = [];
  let gone = 0;
  return {
    shown,
    gone: () => gone,
    w: { terminalId: () => id, show: (s: LightSnapshot) => shown.push(s), gone: () => (gone += 1) },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  calls.length = 0;
  noteInput(-Infinity);
});

afterEach(() => {
  resetLightScreens();
  vi.useRealTimers();
});

describe("the light screens' poll", () => {
  it("asks every watched screen in one call and hands each its answer", async () => {
    answer = ({ screens }) => ({ screens: screens.map(({ id }) => full(id, 5, `t${id}`)) });
    const a = watcher(1);
    const b = watcher(2);
    watchLightScreen(a.w);
    watchLightScreen(b.w);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([{ screens: [{ id: 1, version: 0 }, { id: 2, version: 0 }], inputElsewhere: false }]);
    expect(a.shown.map((s) => s.rows[0][0][0])).toEqual(["t1"]);
    expect(b.shown.map((s) => s.rows[0][0][0])).toEqual(["t2"]);
  });

  it("asks again with the version it has, and an unchanged screen is not drawn again", async () => {
    answer = ({ screens }) => ({ screens: screens.map(({ id, version }) => (version === 5 ? { id, version, unchanged: true } : full(id, 5, "x"))) });
    const a = watcher(1);
    watchLightScreen(a.w);
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS);
    expect(calls.map((c) => c.screens[0].version)).toEqual([0, 5]);
    expect(a.shown.length).toBe(1);
  });

  it("tells a watcher its terminal is gone, skips watchers without a terminal and stops when none is left", async () => {
    answer = ({ screens }) => ({ screens: screens.map(({ id }) => ({ id, gone: true })) });
    const a = watcher(3);
    const none = watcher(null);
    const stop = watchLightScreen(a.w);
    watchLightScreen(none.w);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls[0].screens).toEqual([{ id: 3, version: 0 }]);
    expect(a.gone()).toBe(1);
    stop();
    resetLightScreens();
    const before = calls.length;
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS * 5);
    expect(calls.length).toBe(before);
  });

  it("gives nothing to a watcher let go while the call was out", async () => {
    let release: () => void = () => {};
    answer = ({ screens }) => new Promise((resolve) => (release = () => resolve({ screens: screens.map(({ id }) => full(id, 1, "late")) })));
    const a = watcher(1);
    const stop = watchLightScreen(a.w);
    await vi.advanceTimersByTimeAsync(0);
    stop();
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(a.shown).toEqual([]);
  });

  it("keeps polling after a failed call, more slowly", async () => {
    let fail = true;
    answer = ({ screens }) => {
      if (fail) throw new Error("not yet");
      return { screens: screens.map(({ id }) => full(id, 1, "back")) };
    };
    const a = watcher(1);
    watchLightScreen(a.w);
    await vi.advanceTimersByTimeAsync(0);
    fail = false;
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS);
    expect(a.shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000 - LIGHT_POLL_MS);
    expect(a.shown.length).toBe(1);
  });

  it("while the user types elsewhere asks a few screens a poll, in turn, and all of them once the typing stops", async () => {
    answer = ({ screens }) => ({ screens: screens.map(({ id }) => ({ id, version: 1, unchanged: true })) });
    const ids = Array.from({ length: 10 }, (_, i) => i + 1);
    noteInput(performance.now());
    for (const id of ids) watchLightScreen(watcher(id).w);
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 2; i++) {
      noteInput(performance.now());
      await vi.advanceTimersByTimeAsync(LIGHT_POLL_INPUT_MS);
    }
    const asked = calls.map((c) => c.screens.map((s) => s.id));
    expect(LIGHT_INPUT_SCREENS).toBe(4);
    expect(asked).toEqual([
      [1, 2, 3, 4],
      [5, 6, 7, 8],
      [9, 10, 1, 2],
    ]);
    // Each poll told the back end the user works elsewhere (it may hold these screens' floods).
    expect(calls.map((c) => c.inputElsewhere)).toEqual([true, true, true]);
    // No input for a while: every screen in each poll again, and the back end is told the typing stopped.
    noteInput(-Infinity);
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_INPUT_MS * 2);
    expect(calls[calls.length - 1].screens.map((s) => s.id)).toEqual(ids);
    expect(calls[calls.length - 1].inputElsewhere).toBe(false);
  });
});

describe("the light screens with the back end's notices", () => {
  // The back end answers a screen changed when its version is behind `versions`.
  const versions = new Map<number, number>();
  beforeEach(() => {
    // The poll's pace is kept on the page's clock.
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "performance", "Date"] });
    noteInput(-Infinity);
    versions.clear();
    answer = ({ screens }) => ({
      screens: screens.map(({ id, version }) => {
        const now = versions.get(id) ?? 1;
        return version === now ? { id, version, unchanged: true } : full(id, now, `t${id}v${now}`);
      }),
    });
  });
  const asked = () => calls.map((c) => c.screens.map((s) => s.id));
  // Notices on, two screens watched and read once.
  const twoRead = async () => {
    setLightPush(true);
    const a = watcher(1);
    const b = watcher(2);
    watchLightScreen(a.w);
    watchLightScreen(b.w);
    await vi.advanceTimersByTimeAsync(0);
    return { a, b };
  };

  it("reads every screen once, then asks nothing while no screen moves", async () => {
    await twoRead();
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS * 20);
    expect(asked()).toEqual([[1, 2]]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("asks only the screen a notice names, no sooner than the poll's pace, with the version it has", async () => {
    const { a, b } = await twoRead();
    versions.set(2, 7);
    noteScreenMoved(2);
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS - 1);
    expect(calls.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls[1].screens).toEqual([{ id: 2, version: 1 }]);
    expect(b.shown.map((s) => s.rows[0][0][0])).toEqual(["t2v1", "t2v7"]);
    expect(a.shown.length).toBe(1);
    // A notice long after the last poll is asked at once.
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS * 10);
    versions.set(1, 3);
    noteScreenMoved(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toEqual([[1, 2], [2], [1]]);
    expect(a.shown.map((s) => s.rows[0][0][0])).toEqual(["t1v1", "t1v3"]);
  });

  it("tells the back end the user types elsewhere with every poll a moving screen causes, in turns of a few", async () => {
    setLightPush(true);
    const ids = Array.from({ length: 6 }, (_, i) => i + 1);
    for (const id of ids) watchLightScreen(watcher(id).w);
    await vi.advanceTimersByTimeAsync(200);
    noteInput(performance.now());
    for (const id of ids) noteScreenMoved(id);
    // The first poll comes 300 ms after the last (at 300), the next 300 ms after it.
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_INPUT_MS - 100);
    await vi.advanceTimersByTimeAsync(100);
    noteInput(performance.now());
    await vi.advanceTimersByTimeAsync(100);
    expect(asked().slice(1)).toEqual([
      [1, 2, 3, 4],
      [5, 6],
    ]);
    expect(calls.slice(1).map((c) => c.inputElsewhere)).toEqual([true, true]);
  });

  it("reads a screen afresh when its watcher is drawn again, and a removed terminal's notice says it is gone", async () => {
    setLightPush(true);
    let id: number | null = 4;
    const shown: LightSnapshot[] = [];
    let gone = 0;
    watchLightScreen({ terminalId: () => id, show: (s) => shown.push(s), gone: () => (gone += 1) });
    await vi.advanceTimersByTimeAsync(0);
    id = null;
    // Changed while not drawn: nothing is asked until it is drawn again, then it is read afresh.
    versions.set(4, 9);
    noteScreenMoved(4);
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS * 3);
    expect(calls.length).toBe(1);
    id = 4;
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS);
    expect(shown.map((s) => s.version)).toEqual([1, 9]);
    answer = ({ screens }) => ({ screens: screens.map(({ id: asked }) => ({ id: asked, gone: true })) });
    noteScreenMoved(4);
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS);
    expect(gone).toBe(1);
  });

  it("asks every screen once more when the notices start, and again after a failed call", async () => {
    const a = watcher(1);
    watchLightScreen(a.w);
    await vi.advanceTimersByTimeAsync(0);
    setLightPush(true);
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS);
    const before = calls.length;
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS * 10);
    expect(calls.length).toBe(before);
    const plain = answer;
    answer = () => {
      throw new Error("not now");
    };
    versions.set(1, 2);
    noteScreenMoved(1);
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS);
    answer = plain;
    await vi.advanceTimersByTimeAsync(1000);
    expect(a.shown.map((s) => s.version)).toEqual([1, 2]);
  });
});

describe("the light screens' draws while the user types elsewhere", () => {
  // Frames painted by hand: each `paint()` runs what waits for the next painted frame.
  let frames: (() => void)[] = [];
  const paint = () => frames.splice(0).forEach((step) => step());
  beforeEach(() => {
    frames = [];
    setLightDrawFrame((step) => frames.push(step));
  });

  it("draws one changed screen a frame, every one with its answer, and asks again only once all are drawn", async () => {
    answer = ({ screens }) => ({ screens: screens.map(({ id }) => (id === 3 ? { id, version: 1, unchanged: true } : full(id, 2, `t${id}`))) });
    const all = [1, 2, 3, 4, 5].map((id) => watcher(id));
    noteInput(performance.now());
    for (const { w } of all) watchLightScreen(w);
    await vi.advanceTimersByTimeAsync(0);
    // Four screens asked (the turn), three of them changed: none drawn in the task the answer came in.
    expect(calls.map((c) => c.screens.map((s) => s.id))).toEqual([[1, 2, 3, 4]]);
    const drawn = () => all.map((a) => a.shown.length);
    expect(drawn()).toEqual([0, 0, 0, 0, 0]);
    for (const expected of [
      [1, 0, 0, 0, 0],
      [1, 1, 0, 0, 0],
      [1, 1, 0, 1, 0],
    ]) {
      noteInput(performance.now());
      paint();
      expect(drawn()).toEqual(expected);
      // No poll while screens of the last answer wait to be drawn.
      await vi.advanceTimersByTimeAsync(LIGHT_POLL_INPUT_MS * 2);
      if (expected[3] === 0) expect(calls.length).toBe(1);
    }
    expect(all[3].shown[0].rows[0][0][0]).toBe("t4");
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_INPUT_MS);
    expect(calls.length).toBe(2);
  });

  it("draws what is left in one go once the typing stops, and everything at once without input", async () => {
    answer = ({ screens }) => ({ screens: screens.map(({ id }) => full(id, 2, `t${id}`)) });
    const all = [1, 2, 3, 4].map((id) => watcher(id));
    noteInput(performance.now());
    for (const { w } of all) watchLightScreen(w);
    await vi.advanceTimersByTimeAsync(0);
    paint();
    expect(all.map((a) => a.shown.length)).toEqual([1, 0, 0, 0]);
    noteInput(-Infinity);
    paint();
    expect(all.map((a) => a.shown.length)).toEqual([1, 1, 1, 1]);
    // Without input an answer is drawn in the task it came in, no frame waited for.
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS);
    expect(calls.length).toBe(2);
    expect(all.map((a) => a.shown.length)).toEqual([2, 2, 2, 2]);
  });

  it("gives nothing to a watcher let go before its turn to draw, and a screen that fails to draw is asked again", async () => {
    answer = ({ screens }) => ({ screens: screens.map(({ id, version }) => full(id, version + 1, `t${id}`)) });
    const a = watcher(1);
    const b = watcher(2);
    let fail = true;
    const failing = { ...b.w, show: (s: LightSnapshot) => (fail ? (() => { throw new Error("no room"); })() : b.w.show(s)) };
    noteInput(performance.now());
    const stopA = watchLightScreen(a.w);
    watchLightScreen(failing);
    await vi.advanceTimersByTimeAsync(0);
    noteInput(-Infinity);
    stopA();
    paint();
    expect(a.shown).toEqual([]);
    fail = false;
    await vi.advanceTimersByTimeAsync(LIGHT_POLL_MS);
    // The failed draw kept its version (0): the screen was asked from the start again and drawn.
    expect(calls[calls.length - 1].screens).toEqual([{ id: 2, version: 0 }]);
    expect(b.shown.length).toBe(1);
  });
});
