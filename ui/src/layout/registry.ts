// The kinds of panes and side-bar views the shell can show. View folders register themselves
// (views/<name>/register.ts), so the shell never has to know every view by name.

import type { ComponentType } from "react";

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
}

export interface SideView {
  id: string;
  title: string;
  component: ComponentType<SideViewProps>;
}

const paneKinds = new Map<string, PaneKind>();
const sideViews = new Map<string, SideView>();

export function registerPaneKind(kind: PaneKind): void {
  paneKinds.set(kind.type, kind);
}

export function registerSideView(view: SideView): void {
  sideViews.set(view.id, view);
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
