// A contributed view wakes its extension when it is first shown ("onView:<id>"), and again after each
// start of the extension host; the view asks the host for its content once the activation settled.
import { useEffect, useState } from "react";
import { extHost } from "../../exthost/runtime";
import { useExtHost } from "../../exthost/store";

export function useViewActivation(viewId: string): { running: boolean; activated: boolean } {
  const running = useExtHost((s) => s.state === "running");
  const [activated, setActivated] = useState(false);
  useEffect(() => {
    if (!running) return;
    let live = true;
    setActivated(false);
    extHost
      .call("activate", [`onView:${viewId}`])
      .catch(() => {})
      .finally(() => live && setActivated(true));
    return () => {
      live = false;
    };
  }, [running, viewId]);
  return { running, activated };
}
