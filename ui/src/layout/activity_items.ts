// Activity-bar items that come and go while the page runs (the views that plugins contribute). Each
// source replaces its own list; the activity bar shows them after the built-in items.

import { create } from "zustand";

export interface ActivityExtra {
  // The side-bar view id the item shows (registered with registerSideView).
  id: string;
  label: string;
  // An image for the item (a data URL); the bar draws a generic icon without one.
  iconUrl?: string | null;
}

export const useActivityExtras = create<{ bySource: Record<string, ActivityExtra[]> }>(() => ({ bySource: {} }));

export function setActivityExtras(source: string, items: ActivityExtra[]): void {
  useActivityExtras.setState((s) => ({ bySource: { ...s.bySource, [source]: items } }));
}

export function allActivityExtras(bySource: Record<string, ActivityExtra[]>): ActivityExtra[] {
  return Object.keys(bySource)
    .sort()
    .flatMap((source) => bySource[source]);
}
