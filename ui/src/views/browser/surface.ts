// Keeps every Browser pane's native view lined up with the element that reserves its place: after any
// change that can move or cover a pane (style or class changes, elements coming and going, a window
// resize, the end of a transition, a drag starting or ending, a pane resizing), all panes are measured
// again, at most once per 80 ms, and each pane's placer sends what changed.

import { api } from "../../api";
import type { Placement } from "../../api/browser_types";
import { PanePlacer, Throttle, placementFor, probePoints, type Box } from "./placement";
import { zoomFactor } from "../../commands/zoom";
import { getSetting } from "../../settings/effective";

// Interface elements that may lie over a live page carry this attribute.
export const OVER_PAGE_ATTRIBUTE = "data-zolt-over-page";

// On Linux the native view cannot be cut reliably around an overlay, so an overlay over the page
// covers it like any other element.
const overPageCovers = typeof navigator === "undefined" || /Linux/i.test(navigator.userAgent);

interface Entry {
  element: HTMLElement;
  placer: PanePlacer;
}

const entries = new Map<string, Entry>();
let dragging = false;
let observers: { stop(): void } | null = null;
const throttle = new Throttle(() => placeAll());

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

function boxOf(element: Element): Box {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

function isShown(element: HTMLElement): boolean {
  if (!element.isConnected) return false;
  const check = (element as HTMLElement & { checkVisibility?: (o?: object) => boolean }).checkVisibility;
  if (check) return check.call(element, { checkVisibilityCSS: true });
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
}

function coveredAt(element: HTMLElement, box: Box): boolean {
  for (const { x, y } of probePoints(box)) {
    const hit = document.elementFromPoint(x, y);
    // Outside the window: nothing of the interface lies there.
    if (!hit || element.contains(hit)) continue;
    if (!overPageCovers && hit.closest(`[${OVER_PAGE_ATTRIBUTE}]`)) continue;
    return true;
  }
  return false;
}

function overPageBoxes(): Box[] {
  return [...document.querySelectorAll(`[${OVER_PAGE_ATTRIBUTE}]`)].map(boxOf);
}

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

function measure(element: HTMLElement): Placement {
  const attached = element.isConnected;
  const visible = attached && isShown(element);
  const box = attached ? boxOf(element) : { left: 0, top: 0, right: 0, bottom: 0 };
  const overlays = visible ? overPageBoxes().filter((b) => overlaps(b, box)) : [];
  // A small overlay can fall between the probe points; where overlays cover, any overlap counts.
  const covered = visible && ((overPageCovers && overlays.length > 0) || coveredAt(element, box));
  return placementFor({ attached, visible, box, dragging, covered }, overPageCovers ? [] : overlays, devicePixelsPerCssPixel());
}

// WebKit's page zoom scales CSS pixels on the screen but leaves `devicePixelRatio` at 1, so the native
// view's place is the element's box times the zoom as well. The zoom's change resizes the page's
// viewport, and that resize places the panes again.
function devicePixelsPerCssPixel(): number {
  return (window.devicePixelRatio || 1) * zoomFactor(getSetting<number>("window.zoomLevel"));
}

function placeAll(): void {
  for (const entry of entries.values()) void entry.placer.update(measure(entry.element));
}

// Asks for a pass (throttled); views call it when they know something moved.
export function requestPlacement(): void {
  if (entries.size) throttle.request();
}

function startObserving(): { stop(): void } {
  const mutations = new MutationObserver(() => requestPlacement());
  mutations.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["style", "class", "hidden", "open"] });
  const sizes = new ResizeObserver(() => requestPlacement());
  for (const entry of entries.values()) sizes.observe(entry.element);
  const onDrag = (value: boolean) => () => {
    dragging = value;
    requestPlacement();
  };
  const start = onDrag(true);
  const end = onDrag(false);
  const listeners: [EventTarget, string, EventListener][] = [
    [window, "resize", requestPlacement],
    [document, "transitionend", requestPlacement],
    [document, "dragstart", start],
    [document, "dragend", end],
    [document, "drop", end],
  ];
  for (const [target, name, fn] of listeners) target.addEventListener(name, fn, true);
  resizeObserver = sizes;
  return {
    stop() {
      mutations.disconnect();
      sizes.disconnect();
      resizeObserver = null;
      for (const [target, name, fn] of listeners) target.removeEventListener(name, fn, true);
    },
  };
}

let resizeObserver: ResizeObserver | null = null;

export interface SurfaceHooks {
  // Shows the still picture in the pane, or removes it.
  showStill(jpegBase64: string | null): void;
}

// Starts placing a pane's native view over `element`; answers the pane's placer.
export function attachSurface(pane: string, element: HTMLElement, hooks: SurfaceHooks): PanePlacer {
  detachSurface(pane);
  const placer = new PanePlacer({
    place: (at) => api.browser.browser_place<boolean>({ pane, at }).then((had) => had === true),
    still: () => api.browser.browser_still<string>({ pane }),
    focus: () => api.browser.browser_focus({ pane }),
    showStill: hooks.showStill,
    frame: nextFrame,
  });
  entries.set(pane, { element, placer });
  if (!observers) observers = startObserving();
  else resizeObserver?.observe(element);
  requestPlacement();
  return placer;
}

export function detachSurface(pane: string): void {
  const entry = entries.get(pane);
  if (!entry) return;
  entry.placer.dispose();
  resizeObserver?.unobserve(entry.element);
  entries.delete(pane);
  if (!entries.size) {
    observers?.stop();
    observers = null;
    throttle.cancel();
  }
}

// The native view was made anew: place it again even where nothing moved.
export function replacePane(pane: string): void {
  entries.get(pane)?.placer.forget();
  requestPlacement();
}
