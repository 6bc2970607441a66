// What the first screen does without: the views other than the first screen's and the docking library.
// The shell loads them once the workbench is interactive, or before when the saved layout has panes;
// kept here, without their code, so that the folder's opening can wait for them.

import { loadDockCanvas } from "./dock";

let loader: (() => Promise<void>) | null = null;
let loaded: Promise<void> | null = null;

// The shell says how the other views load (it owns them); the docking library comes after them, so
// that the panes it restores find their kinds registered.
export function setOtherViewsLoader(load: () => Promise<void>): void {
  loader = load;
}

export function loadRestOfWorkbench(): Promise<void> {
  loaded ??= (loader ? loader() : Promise.resolve()).then(loadDockCanvas);
  return loaded;
}
