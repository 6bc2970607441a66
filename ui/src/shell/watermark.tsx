// What the empty canvas shows: drawn by the docking library once it is in, and by the canvas's stand-in
// before (`Canvas.tsx`), so that the one replaces the other without a change on screen.

import { useWorkspace } from "../workspace/store";

export function Watermark() {
  const hasFolder = useWorkspace((s) => s.roots.length > 0);
  return (
    <div className="watermark">
      <div className="watermark-title">ZOLTMIRVA</div>
      <p className="muted">{hasFolder ? "Open a file from the side bar, or start a terminal or an agent." : "Open a folder to start."}</p>
    </div>
  );
}
