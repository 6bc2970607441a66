// The canvas of panes. The docking library (its code about half of what the workbench's first screen
// would load, and its construction some 30 ms) is loaded only when the canvas has panes to show: a
// start whose saved layout holds none draws an empty canvas of its own, and the library comes in once
// the workbench is interactive (`loadDockCanvas` in layout/dock.ts) and takes the canvas's place.
// Panes asked for meanwhile wait in `openPane`'s queue.

import { lazy, Suspense } from "react";
import { useDock } from "../layout/dock";
import { Watermark } from "./watermark";

const DockCanvas = lazy(() => import("./DockCanvas").then((m) => ({ default: m.DockCanvas })));

// The docking library's empty canvas, as it draws it: its watermark over the canvas's background.
function EmptyCanvas() {
  return (
    <div className="canvas canvas-empty" data-canvas="empty">
      <div className="dockview-theme-zolt">
        <Watermark />
      </div>
    </div>
  );
}

export function Canvas() {
  const wanted = useDock((s) => s.wanted);
  if (!wanted) return <EmptyCanvas />;
  return (
    <Suspense fallback={<EmptyCanvas />}>
      <DockCanvas />
    </Suspense>
  );
}
