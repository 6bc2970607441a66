// The developer's check of a pane's error view: the active pane throws once, as a broken view would.

import { create } from "zustand";
import { dockApi } from "../layout/dock";

const useFault = create<{ paneId: string | null }>(() => ({ paneId: null }));

export const SIMULATED_PANE_ERROR = "Simulated error in this pane (Developer: Simulate Pane Error).";

export function simulatePaneError(): void {
  const id = dockApi()?.activePanel?.id;
  if (id) useFault.setState({ paneId: id });
}

// Rendered inside each pane's error boundary; throws once when its pane was named.
export function PaneFault({ paneId }: { paneId: string }) {
  const named = useFault((s) => s.paneId === paneId);
  if (!named) return null;
  // Cleared once this render is over, so "Reload pane" draws the pane again.
  queueMicrotask(() => useFault.setState({ paneId: null }));
  throw new Error(SIMULATED_PANE_ERROR);
}
