// A small strip shown only while a test driver controls the window: the version, a zoom command and an
// event round trip, which the end-to-end checks of the bridge click. Users never see it.

import { useEffect, useState } from "react";
import { appVersion, emit, errorMessage, invoke, listen } from "./bridge";

export function DebugStrip() {
  const [version, setVersion] = useState("");
  const [zoom, setZoom] = useState(0);
  const [status, setStatus] = useState("");
  const [pings, setPings] = useState(0);
  const [openPath, setOpenPath] = useState("");
  const shown = typeof navigator !== "undefined" && navigator.webdriver === true;
  useEffect(() => {
    if (!shown) return;
    let alive = true;
    const offs: (() => void)[] = [];
    void (async () => {
      offs.push(await listen<number>("zolt-page-ping", () => setPings((n) => n + 1)));
      offs.push(await listen<string>("app-open-path", (path) => setOpenPath(path)));
      if (!alive) offs.forEach((f) => f());
      setVersion(await appVersion().catch(() => ""));
    })();
    return () => {
      alive = false;
      offs.forEach((f) => f());
    };
  }, [shown]);
  if (!shown) return null;
  const applyZoom = async (level: number) => {
    try {
      await invoke("window_set_zoom", { level });
      setZoom(level);
      setStatus(`Zoom level ${level}.`);
    } catch (error) {
      setStatus(errorMessage(error));
    }
  };
  return (
    <div className="debug-strip" data-zolt-over-page="">
      <span id="version">{version ? `Version ${version}` : ""}</span>
      <span id="status">{status}</span>
      <span id="open-path">{openPath ? `Asked to open ${openPath}` : ""}</span>
      <button id="zoom-out" onClick={() => void applyZoom(Math.max(-3, zoom - 1))}>−</button>
      <button id="zoom-reset" onClick={() => void applyZoom(0)}>0</button>
      <button id="zoom-in" onClick={() => void applyZoom(Math.min(6, zoom + 1))}>+</button>
      <button id="ping" onClick={() => void emit("zolt-page-ping", Date.now())}>ping</button>
      <span id="pings">{pings} events received</span>
    </div>
  );
}
