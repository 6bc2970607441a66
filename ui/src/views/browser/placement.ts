// Where a Browser pane's native view goes. The page only reserves the pane's rectangle; the view itself
// lies over the window, so every change of the layout is turned into a placement for the back end:
// live (shown there), covered (something of the interface lies over it: a still picture stands in)
// or hidden. This module holds the arithmetic and the per-pane state machine, free of the DOM.

import type { Hole, Placement, PlacementMode } from "../../api/browser_types";

// A box in CSS pixels of the main page, as getBoundingClientRect gives it.
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Point {
  x: number;
  y: number;
}

// The native view moves at most this often; a burst of layout changes becomes one pass.
export const PLACE_EVERY_MS = 80;
// While covered, the still picture is renewed this often, the first time soon after leaving hidden.
export const STILL_EVERY_MS = 1000;
export const FIRST_STILL_MS = 150;
// Probe points lie this far inside the pane's edges and this far apart.
export const PROBE_INSET = 6;
export const PROBE_STEP = 48;

// Halves go upwards, the same for negative numbers (-2.5 gives -2).
const roundHalfUp = (value: number) => Math.floor(value + 0.5);

// The pane's box in device pixels: edges rounded, so neighbouring panes never overlap or leave a gap.
export function toDevice(box: Box, ratio: number): { x: number; y: number; width: number; height: number } {
  const x = roundHalfUp(box.left * ratio);
  const y = roundHalfUp(box.top * ratio);
  return {
    x,
    y,
    width: Math.max(0, roundHalfUp(box.right * ratio) - x),
    height: Math.max(0, roundHalfUp(box.bottom * ratio) - y),
  };
}

// The rectangles of over-page overlays inside the pane, relative to it: widened outwards to whole
// device pixels (an overlay's edge is never left under the page), clipped to the pane, empty ones left out.
export function holesFor(pane: Box, overlays: Box[], ratio: number): Hole[] {
  const origin = toDevice(pane, ratio);
  const holes: Hole[] = [];
  for (const overlay of overlays) {
    const left = Math.max(0, Math.floor(overlay.left * ratio) - origin.x);
    const top = Math.max(0, Math.floor(overlay.top * ratio) - origin.y);
    const right = Math.min(origin.width, Math.ceil(overlay.right * ratio) - origin.x);
    const bottom = Math.min(origin.height, Math.ceil(overlay.bottom * ratio) - origin.y);
    if (right <= left || bottom <= top) continue;
    holes.push({ x: left, y: top, width: right - left, height: bottom - top });
  }
  return holes;
}

function axis(start: number, end: number): number[] {
  const first = start + PROBE_INSET;
  const last = end - PROBE_INSET;
  if (last < first) return [(start + end) / 2];
  const points: number[] = [];
  for (let at = first; at < last; at += PROBE_STEP) points.push(at);
  points.push(last);
  return points;
}

// Where to ask the page what lies on top: a grid inside the pane plus its right and bottom inner edges.
export function probePoints(box: Box): Point[] {
  const xs = axis(box.left, box.right);
  const ys = axis(box.top, box.bottom);
  const points: Point[] = [];
  for (const y of ys) for (const x of xs) points.push({ x, y });
  return points;
}

export interface Seen {
  // The element is in the document and shown.
  attached: boolean;
  visible: boolean;
  box: Box;
  // Something is being dragged over the window (a tab on its way to another group).
  dragging: boolean;
  // A probe point hit an element outside the pane.
  covered: boolean;
}

export function modeFor(seen: Seen): PlacementMode {
  const { box } = seen;
  if (!seen.attached || !seen.visible || box.right - box.left < 1 || box.bottom - box.top < 1) return "hidden";
  if (seen.dragging || seen.covered) return "covered";
  return "live";
}

// The placement for what was seen; holes only matter while the page is live.
export function placementFor(seen: Seen, overlays: Box[], ratio: number): Placement {
  const mode = modeFor(seen);
  const device = toDevice(seen.box, ratio);
  return { ...device, mode, holes: mode === "live" ? holesFor(seen.box, overlays, ratio) : [] };
}

export function samePlacement(a: Placement | null, b: Placement | null): boolean {
  if (!a || !b) return a === b;
  if (a.x !== b.x || a.y !== b.y || a.width !== b.width || a.height !== b.height || a.mode !== b.mode) return false;
  if (a.holes.length !== b.holes.length) return false;
  return a.holes.every((h, i) => {
    const o = b.holes[i];
    return h.x === o.x && h.y === o.y && h.width === o.width && h.height === o.height;
  });
}

// Runs `run` at most once per `every` ms: a request inside the quiet time is carried out once, when
// it ends, however many requests came meanwhile.
export class Throttle {
  private last = Number.NEGATIVE_INFINITY;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly run: () => void,
    private readonly every = PLACE_EVERY_MS,
    private readonly now: () => number = () => Date.now(),
  ) {}

  request(): void {
    if (this.timer !== null) return;
    const wait = this.last + this.every - this.now();
    if (wait <= 0) {
      this.fire();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      this.fire();
    }, wait);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private fire(): void {
    this.last = this.now();
    this.run();
  }
}

// What a pane's placer needs of the back end and the page.
export interface PlacerDeps {
  // `browser_place`; answers whether the page had the keyboard and gave it up.
  place(at: Placement): Promise<boolean>;
  // `browser_still`: a Base64 JPEG of the page as shown.
  still(): Promise<string>;
  // `browser_focus` with the pane.
  focus(): Promise<unknown>;
  // Shows the still picture in the pane's place, or removes it (null).
  showStill(jpegBase64: string | null): void;
  // Resolves after the next frame has been drawn.
  frame(): Promise<void>;
}

// One pane's placements, one at a time: a placement asked for while one is on its way is sent after
// it (only the newest), and a placement equal to the last one sent is not sent again.
export class PanePlacer {
  private sent: Placement | null = null;
  private mode: PlacementMode = "hidden";
  private pending: Placement | null = null;
  private running = false;
  private hadKeyboard = false;
  private stillTimer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(private readonly deps: PlacerDeps) {}

  get currentMode(): PlacementMode {
    return this.mode;
  }

  get lastSent(): Placement | null {
    return this.sent;
  }

  // The native view was made anew (it starts hidden): the next placement goes out whatever it is.
  forget(): void {
    this.sent = null;
    this.mode = "hidden";
    this.hadKeyboard = false;
    this.stopStills();
  }

  dispose(): void {
    this.disposed = true;
    this.pending = null;
    this.stopStills();
  }

  // Resolves once this placement (or a newer one) has been dealt with.
  async update(at: Placement): Promise<void> {
    this.pending = at;
    if (this.running) return;
    this.running = true;
    try {
      while (this.pending && !this.disposed) {
        const next = this.pending;
        this.pending = null;
        await this.apply(next);
      }
    } finally {
      this.running = false;
    }
  }

  private async apply(at: Placement): Promise<void> {
    if (samePlacement(this.sent, at)) return;
    const before = this.mode;
    // The picture goes up before the page goes away, so the pane never shows an empty hole.
    if (at.mode === "covered" && before === "live") {
      await this.refreshStill();
      await this.deps.frame();
    }
    let hadKeyboard: boolean;
    try {
      hadKeyboard = await this.deps.place(at);
    } catch {
      // A placement is made in the background; the next change of the layout tries again.
      return;
    }
    if (this.disposed) return;
    this.sent = at;
    this.mode = at.mode;
    if (hadKeyboard) this.hadKeyboard = true;
    if (at.mode !== "covered") this.stopStills();
    else if (before !== "covered") this.scheduleStill(before === "hidden" ? FIRST_STILL_MS : STILL_EVERY_MS);
    if (at.mode === "live" && before !== "live") {
      // The native view needs a frame or two to be drawn at its new place before the picture goes.
      await this.deps.frame();
      await this.deps.frame();
      if (this.disposed || this.mode !== "live") return;
      this.deps.showStill(null);
      if (this.hadKeyboard) {
        this.hadKeyboard = false;
        await this.deps.focus().catch(() => {});
      }
    }
  }

  private async refreshStill(): Promise<void> {
    try {
      const picture = await this.deps.still();
      if (!this.disposed) this.deps.showStill(picture);
    } catch {
      // The previous picture stays; the next round tries again.
    }
  }

  private scheduleStill(after: number): void {
    this.stopStills();
    this.stillTimer = setTimeout(() => {
      this.stillTimer = null;
      if (this.disposed || this.mode !== "covered") return;
      void this.refreshStill().then(() => {
        if (!this.disposed && this.mode === "covered" && this.stillTimer === null) this.scheduleStill(STILL_EVERY_MS);
      });
    }, after);
  }

  private stopStills(): void {
    if (this.stillTimer !== null) clearTimeout(this.stillTimer);
    this.stillTimer = null;
  }
}
