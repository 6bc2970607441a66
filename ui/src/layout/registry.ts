// The kinds of panes and side-bar views the shell can show. View folders register themselves
// (views/<name>/register.ts), so the shell never has to know every view by name.

import type { ComponentType } from "react";
import { create } from "zustand";

export interface PaneProps<P = Record<string, unknown>> {
  // The pane's id in the layout; stable while the pane lives.
  paneId: string;
  // The parameters the pane was opened with (saved with the layout, so plain JSON only).
  params: P;
  // True while this pane is the visible tab of the active group.
  active: boolean;
  setTitle(title: string): void;
  // Updates the saved parameters (for example the path after a rename).
  setParams(params: P): void;
  close(): void;
}

export interface SideViewProps {
  // True while the view is the one shown in its side bar.
  visible: boolean;
}

export interface PaneKind {
  type: string;
  component: ComponentType<PaneProps<any>>;
  // Terminals, frames and live views stay mounted while hidden instead of being rebuilt.
  keepMounted?: boolean;
  // Asked before the user closes the pane; false keeps it open (a running process, unsaved text).
  beforeClose?: (paneId: string, params: any, title: string) => Promise<boolean>;
  // What the pane's tab shows besides its title. A React hook: it is called on every render of the
  // tab, which always shows the same kind of pane.
  useTabState?: (paneId: string, params: any) => TabState;
  // Gives the keyboard to the pane's content when the user moves to it between panes.
  focusView?: (paneId: string) => void;
}

export interface TabState {
  // Shown in italics: the tab is taken over by the next file opened for a look.
  preview?: boolean;
  // The unsaved mark.
  dirty?: boolean;
  // The green dot: the pane's process runs.
  running?: boolean;
  // An agent's tab: its icon, drawn in its engine's colour.
  agentColour?: string;
}

// Where a view's item stands in the status bar, left to right: the problem counts before the session
// counts; then debugging, running tasks, extensions' items and the active editor's items before the
// machine load; dictation after the auto-save switch.
export const STATUS_PLACES = ["problems", "debugging", "extensions", "editor", "dictation"] as const;
export type StatusPlace = (typeof STATUS_PLACES)[number];

// An item a view adds to the status bar (for example the cursor position of the active editor); it
// renders nothing when it has nothing to say.
export interface StatusItem {
  id: string;
  place: StatusPlace;
  component: ComponentType;
}

// Sections other views add to the bottom of a built-in side view (editor extensions' views in the
// Explorer and in Source Control).
export type SectionContainer = "explorer" | "scm";
export interface ViewSection {
  id: string;
  container: SectionContainer;
  component: ComponentType<SideViewProps>;
}

export interface SideView {
  id: string;
  title: string;
  component: ComponentType<SideViewProps>;
}

// Bumped (once a task) when something registers: the views other than the first screen's register
// after the workbench is interactive, and what lists them (the side bar, the status bar, the overlays)
// draws them then.
export const useRegistry = create<{ version: number }>(() => ({ version: 0 }));
let bumpQueued = false;
function changed(): void {
  if (bumpQueued) return;
  bumpQueued = true;
  queueMicrotask(() => {
    bumpQueued = false;
    useRegistry.setState((s) => ({ version: s.version + 1 }));
  });
}

const paneKinds = new Map<string, PaneKind>();
const sideViews = new Map<string, SideView>();
const statusItems = new Map<string, StatusItem>();

export function registerPaneKind(kind: PaneKind): void {
  paneKinds.set(kind.type, kind);
  changed();
}

export function registerSideView(view: SideView): void {
  sideViews.set(view.id, view);
  changed();
}

export function paneKind(type: string): PaneKind | undefined {
  return paneKinds.get(type);
}

export function sideView(id: string): SideView | undefined {
  return sideViews.get(id);
}

export function allPaneKinds(): PaneKind[] {
  return [...paneKinds.values()];
}

export function registerStatusItem(item: StatusItem): void {
  statusItems.set(item.id, item);
  changed();
}

const viewSections = new Map<string, ViewSection>();

export function registerViewSection(section: ViewSection): void {
  viewSections.set(section.id, section);
  changed();
}

export function viewSectionsIn(container: SectionContainer): ViewSection[] {
  return [...viewSections.values()].filter((section) => section.container === container);
}

export function statusItemsAt(place: StatusPlace): StatusItem[] {
  return [...statusItems.values()].filter((item) => item.place === place);
}

// A window-wide overlay (an editor dialog of a view) that draws itself when its own state says so.
export interface Overlay {
  id: string;
  component: ComponentType;
}

const overlays = new Map<string, Overlay>();

export function registerOverlay(overlay: Overlay): void {
  overlays.set(overlay.id, overlay);
  changed();
}

export function allOverlays(): Overlay[] {
  return [...overlays.values()];
}
