// Opening panes from anywhere in the page. The shell installs the real opener when its canvas is
// ready; until then requests wait in order.

export type Placement =
  | "auto"
  | "active"
  | "tab"
  | "right"
  | "below"
  | "left"
  | "above"
  | "float"
  | "new-group"
  | "panel";

export interface PaneRequest {
  type: string;
  params: Record<string, unknown>;
  title: string;
  placement?: Placement;
  // Reuse an open pane of this type opened with the same key (for example the same file).
  reuseKey?: string;
  // Open without making the pane active.
  inactive?: boolean;
  // Stand beside this pane (when it lies in the grid) instead of using the placement rule.
  beside?: string;
  // The pane's id, when the caller must know it in advance.
  id?: string;
}

type Opener = (request: PaneRequest) => string;

let opener: Opener | null = null;
const waiting: PaneRequest[] = [];

export function installPaneOpener(next: Opener | null): void {
  opener = next;
  if (!opener) return;
  for (const request of waiting.splice(0)) opener(request);
}

// Answers the pane id, or null when the canvas is not ready yet (the request is then kept).
export function openPane(request: PaneRequest): string | null {
  if (opener) return opener(request);
  waiting.push(request);
  return null;
}
