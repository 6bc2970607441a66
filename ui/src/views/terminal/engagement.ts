// Which terminal panes the user has worked in lately. Those keep an emulator of their own (scrollback,
// selection, the renderer); the others show the back end's screen instead, which costs the page
// almost nothing however many agents print at once.

// How many of the panes worked in last keep their emulator, besides the one holding the keyboard.
export const ENGAGED_PANES = 2;

export interface EngagedPane {
  // Called when the pane is no longer among the ones worked in lately.
  fellBehind(): void;
}

let recent: EngagedPane[] = [];

// The user worked in `pane` (focused it, pointed or scrolled in it, or opened it).
export function engage(pane: EngagedPane): void {
  if (recent[0] === pane) return;
  recent = [pane, ...recent.filter((p) => p !== pane)];
  const behind = recent.slice(ENGAGED_PANES);
  recent = recent.slice(0, ENGAGED_PANES);
  for (const p of behind) p.fellBehind();
}

export function isEngaged(pane: EngagedPane): boolean {
  return recent.includes(pane);
}

// The pane went away.
export function forget(pane: EngagedPane): void {
  recent = recent.filter((p) => p !== pane);
}

// For tests.
export function resetEngagement(): void {
  recent = [];
}
