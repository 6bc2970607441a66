// What the page sends to and reads from the Browser pane commands and events.

// Where a pane's native view goes: live (shown and taking input), covered (kept rendering out of
// sight while the pane shows a still picture) or hidden.
export type PlacementMode = "live" | "covered" | "hidden";

// A rectangle of an interface element lying over a live page, in device pixels relative to the pane.
export interface Hole {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The argument `at` of `browser_place`: the pane's box in device pixels of the main page.
export interface Placement {
  x: number;
  y: number;
  width: number;
  height: number;
  mode: PlacementMode;
  holes: Hole[];
}

export type PaneAction = "navigate" | "back" | "forward" | "reload" | "stop";

export interface BrowserOpenArgs {
  pane: string;
  // Absent, null or "" is the user's own profile; "agents" keeps agents away from the user's logins.
  profile?: "agents" | null;
}

export interface BrowserGoArgs {
  pane: string;
  action: PaneAction;
  url?: string | null;
}

export interface BrowserPlaceArgs {
  pane: string;
  at: Placement;
}

// What `browser_inspect` answers: the pane as the window shows it now (device pixels).
export interface BrowserPaneState {
  exists: boolean;
  drawn: boolean;
  page_visible: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
  zoom: number;
  focused: boolean;
  url: string;
}

// The broadcast "browser-event", by kind.
export type BrowserEvent =
  | { pane: string; kind: "url"; url: string }
  | { pane: string; kind: "title"; title: string }
  | { pane: string; kind: "loading"; loading: boolean; url?: string }
  | { pane: string; kind: "history"; back: boolean; forward: boolean }
  | { pane: string; kind: "focus"; focused: boolean }
  | { pane: string; kind: "key"; code: string; ctrl: boolean; shift: boolean; alt: boolean }
  | { pane: string; kind: "open"; url: string }
  | { pane: string; kind: "blocked"; url: string }
  | { pane: string; kind: "gone" }
  | { pane: string; kind: "ready-to-show" };

// The broadcast "browser-download": `error` is set when the file did not arrive.
export interface BrowserDownload {
  pane: string;
  path: string | null;
  error: string | null;
}

// The broadcast "preview-event": one record of a pane's page log.
export interface PreviewEvent {
  pane: string;
  session: string;
  method: string;
  params: Record<string, unknown> | null;
}
