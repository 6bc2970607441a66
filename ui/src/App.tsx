import { useEffect, useState } from "react";
import { appVersion, appWindow, emit, errorMessage, invoke, listen } from "./bridge";

// The first page: a title bar of its own, the version, and the zoom control that goes through a
// real command; an event sent through the program comes back to the page's listener.
export function App() {
  const [version, setVersion] = useState<string>("");
  const [zoom, setZoom] = useState(0);
  const [status, setStatus] = useState("Starting…");
  const [pings, setPings] = useState(0);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let alive = true;
    void (async () => {
      try {
        unlisten = await listen<number>("zolt-page-ping", () => setPings((n) => n + 1));
        if (!alive) unlisten();
        setVersion(await appVersion());
        setStatus("Ready.");
        document.documentElement.dataset.zoltReady = "1";
      } catch (error) {
        setStatus(errorMessage(error));
      }
    })();
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);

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
    <div className="shell">
      <header className="titlebar" onMouseDown={(e) => e.button === 0 && e.target === e.currentTarget && void appWindow.startDragging()}
        onDoubleClick={(e) => e.target === e.currentTarget && void appWindow.toggleMaximize()}>
        <span className="brand">ZOLTMIRVA</span>
        <span className="spacer" />
        <button aria-label="Minimise" onClick={() => void appWindow.minimize()}>–</button>
        <button aria-label="Maximise" onClick={() => void appWindow.toggleMaximize()}>□</button>
        <button aria-label="Close" className="close" onClick={() => void appWindow.close()}>×</button>
      </header>
      <main className="content">
        <h1>ZOLTMIRVA</h1>
        <p id="version">{version ? `Version ${version}` : ""}</p>
        <p id="status">{status}</p>
        <div className="row">
          <button id="zoom-out" onClick={() => void applyZoom(Math.max(-3, zoom - 1))}>Zoom out</button>
          <button id="zoom-reset" onClick={() => void applyZoom(0)}>Reset zoom</button>
          <button id="zoom-in" onClick={() => void applyZoom(Math.min(6, zoom + 1))}>Zoom in</button>
        </div>
        <div className="row">
          <button id="ping" onClick={() => void emit("zolt-page-ping", Date.now())}>Send an event</button>
          <span id="pings">{pings} events received</span>
        </div>
      </main>
    </div>
  );
}
