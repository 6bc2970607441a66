// Zooming the window: the level is stored as the user's `window.zoomLevel` (the shell applies it),
// and reset deletes the setting.

import { usableZoom, zoomedIn, zoomedOut } from "../commands/zoom";
import { getSetting, setSetting } from "../settings/effective";

function store(level: number): Promise<boolean> {
  return setSetting("user", "window.zoomLevel", level === 0 ? undefined : level);
}

export function currentZoom(): number {
  return usableZoom(getSetting<number>("window.zoomLevel"));
}

export function zoomIn(): Promise<boolean> {
  return store(zoomedIn(currentZoom()));
}

export function zoomOut(): Promise<boolean> {
  return store(zoomedOut(currentZoom()));
}

export function zoomReset(): Promise<boolean> {
  return store(0);
}
