// Zoom levels of the window: half steps from -3 to 6; the factor is 1.2 to the power of the level.

export const MIN_ZOOM = -3;
export const MAX_ZOOM = 6;

// A stored level as it is used: to the nearest half step, within the range (2.3 is used as 2.5).
export function usableZoom(level: unknown): number {
  const value = typeof level === "number" && Number.isFinite(level) ? level : 0;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(value * 2) / 2));
}

// One whole step up from the level in use: 0.5 goes to 1, 6 stays 6.
export function zoomedIn(level: unknown): number {
  return usableZoom(Math.floor(usableZoom(level)) + 1);
}

// One whole step down: 0.5 goes to 0, -3 stays -3.
export function zoomedOut(level: unknown): number {
  return usableZoom(Math.ceil(usableZoom(level)) - 1);
}

export function zoomFactor(level: unknown): number {
  return Math.pow(1.2, usableZoom(level));
}

export function zoomPercent(level: unknown): number {
  return Math.round(100 * zoomFactor(level));
}

// Ctrl with the wheel: movement adds up (lines and pages count 100 each) and restarts after a pause;
// each full 100 zooms once, upwards movement zooming in.
export class WheelZoom {
  private sum = 0;
  private last = -Infinity;
  constructor(private readonly pauseMs = 400) {}

  // Answers +1 (zoom in), -1 (zoom out) or 0.
  add(deltaY: number, deltaMode: number, nowMs: number): number {
    if (nowMs - this.last > this.pauseMs) this.sum = 0;
    this.last = nowMs;
    this.sum += deltaMode === 0 ? deltaY : Math.sign(deltaY) * 100;
    if (Math.abs(this.sum) < 100) return 0;
    const step = this.sum < 0 ? 1 : -1;
    this.sum = 0;
    return step;
  }
}
