// The page's start-up: user settings, theme, fonts, what the program was started with, the folder to
// open; then the workbench, loaded lazily inside its own boundary. Dialogs, menus and toasts sit beside.

import { lazy, Suspense, useEffect, useState } from "react";
import { api } from "./api";
import { bridgePresent, errorMessage } from "./bridge";
import { getSetting, loadUserSettings, setUntrustedAgentsDefault, useSetting } from "./settings/effective";
import { ErrorBoundary } from "./ui/ErrorBoundary";
import { ContextMenuHost, DialogHost, Toasts } from "./ui/Overlays";
import { openAtStartSoon, stopSavingAfterError } from "./workspace/actions";
import { DebugStrip } from "./DebugStrip";
import { markStartup } from "./startup_marks";

// The shell's code is asked for as soon as the user settings are in, so that it loads and parses
// while the start waits for fonts and the back end; the shell is still shown only once those are done.
let shellModule: Promise<typeof import("./shell/CockpitShell")> | null = null;
// The shell once its code has arrived: rendered directly, since a lazy component whose code is already
// here still suspends once and draws its fallback first (a commit and a retry for nothing).
let LoadedShell: (typeof import("./shell/CockpitShell"))["default"] | null = null;
function loadShell() {
  shellModule ??= import("./shell/CockpitShell").then((m) => {
    LoadedShell = m.default;
    return m;
  });
  return shellModule;
}
const LazyShell = lazy(loadShell);

type Phase = { state: "loading" } | { state: "error"; message: string } | { state: "ready"; folder: string | null; applied: boolean };

export interface StartupInfo {
  openPath: string | null;
  terminalRenderer: "dom" | "webgl" | null;
  untrustedAgents: "ask" | "terminal" | null;
  // Whether the page is composited on a GPU (absent from an older back end: taken as yes).
  gpuCompositing?: boolean;
  // Why the data directory takes no writes (a full disk), said once when the workbench is up.
  dataDirNotice?: string | null;
}

export let startupInfo: StartupInfo = { openPath: null, terminalRenderer: null, untrustedAgents: null };

async function waitForFonts(): Promise<void> {
  const fonts = (document as Document & { fonts?: FontFaceSet }).fonts;
  if (!fonts) return;
  // The Latin faces only: the font's other ranges (accented Latin, Cyrillic, Greek) load when text
  // that needs them is drawn. Asking for them here kept a second decoded face in an idle page that
  // showed none of its characters.
  const loads = Promise.all([fonts.load('400 13px "Inter Variable"', "a"), fonts.load('600 13px "Inter Variable"', "a")]);
  await Promise.race([loads.catch(() => {}), new Promise((r) => setTimeout(r, 1000))]);
}

async function startUp(): Promise<string | null> {
  if (!bridgePresent()) throw new Error("ZOLTMIRVA must run inside its desktop shell.");
  // Both questions leave at once, in this order; each answer is used in its turn below.
  const settingsLoaded = loadUserSettings();
  const infoAsked = api.startupInfo.app_startup_info<StartupInfo>();
  // A failure of the second is reported where it is awaited, even when the first fails before it.
  infoAsked.catch(() => {});
  await settingsLoaded;
  markStartup("user settings loaded");
  // A shell that fails to load is reported by the workbench's boundary when it is shown.
  loadShell().catch(() => {});
  document.documentElement.dataset.theme = getSetting<string>("workbench.theme");
  document.documentElement.dataset.density = getSetting<string>("workbench.density");
  await waitForFonts();
  markStartup("fonts ready");
  const info = await infoAsked;
  markStartup("start-up info read");
  startupInfo = info;
  setUntrustedAgentsDefault(info.untrustedAgents);
  if (info.openPath) return info.openPath;
  if (!getSetting<boolean>("workbench.restoreSession")) return null;
  const recent = await api.recent.recent_list<{ path: string; lastOpenedMs: number }[]>().catch(() => []);
  markStartup("recent list read");
  let best: { path: string; lastOpenedMs: number } | null = null;
  for (const row of Array.isArray(recent) ? recent : []) if (!best || row.lastOpenedMs > best.lastOpenedMs) best = row;
  return best?.path ?? null;
}

// The start runs once per page. The entry module begins it before the first render, so that the first
// questions to the back end are on their way while React draws the loading screen.
let startedUp: Promise<string | null> | null = null;
export function beginStartUp(): Promise<string | null> {
  startedUp ??= startUp().then((folder) => {
    // The folder opens on the back end while the workbench's code loads; the shell applies the answers.
    if (folder) openAtStartSoon(folder);
    return folder;
  });
  return startedUp;
}

function Logo({ pulse }: { pulse?: boolean }) {
  return (
    <div className={`logo-screen${pulse ? " pulse" : ""}`} aria-label="Loading ZOLTMIRVA">
      <svg width="56" height="56" viewBox="0 0 32 32" aria-hidden>
        <rect x="2" y="2" width="28" height="28" rx="7" fill="var(--accent)" />
        <path d="M10 10h12L10 22h12" stroke="#fff" strokeWidth="2.6" fill="none" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    </div>
  );
}

function ThemeAttributes() {
  const theme = useSetting<string>("workbench.theme");
  const density = useSetting<string>("workbench.density");
  useEffect(() => {
    // An extension colour theme in use keeps the base of its own kind (color_theme_apply.ts).
    document.documentElement.dataset.theme = document.documentElement.dataset.colorBase ?? theme;
    document.documentElement.dataset.density = density;
  }, [theme, density]);
  return null;
}

export function App() {
  const [phase, setPhase] = useState<Phase>({ state: "loading" });
  useEffect(() => {
    beginStartUp().then(
      (folder) => {
        markStartup("shell requested");
        // The workbench shows once its code is here (or failed to arrive: its boundary then says why),
        // with the folder already applied when its opening needs no canvas.
        loadShell().then(
          async (shell) => {
            const applied = folder ? await shell.openBeforeFirstDraw(folder).catch(() => false) : false;
            setPhase({ state: "ready", folder, applied });
          },
          () => setPhase({ state: "ready", folder, applied: false }),
        );
      },
      (error) => setPhase({ state: "error", message: errorMessage(error) }),
    );
    // The web view's own menu shows only where text is edited.
    const onContext = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (!t?.closest?.("input, textarea, .monaco-editor")) e.preventDefault();
    };
    window.addEventListener("contextmenu", onContext);
    return () => window.removeEventListener("contextmenu", onContext);
  }, []);
  return (
    <ErrorBoundary
      name="Window"
      title="ZOLTMIRVA stopped working"
      detail="An error occurred in the window itself. Reloading starts it again with the last saved pane layout; unsaved changes in open files are lost."
      onError={stopSavingAfterError}
      onReload={() => location.reload()}
    >
      <ThemeAttributes />
      {phase.state === "loading" && <Logo pulse />}
      {phase.state === "error" && (
        <div className="boundary" role="alert">
          <h2>ZOLTMIRVA could not start</h2>
          <pre className="boundary-error">{phase.message}</pre>
          <button className="btn primary" onClick={() => location.reload()}>
            Reload Window
          </button>
        </div>
      )}
      {phase.state === "ready" && (
        <ErrorBoundary
          name="Workbench"
          title="The workbench stopped working"
          detail="An error occurred outside the panes. Running sessions keep running in the background. Reload the window to start the workbench again with the last saved pane layout."
          onError={stopSavingAfterError}
          onReload={() => location.reload()}
        >
          {LoadedShell ? (
            <LoadedShell initialFolder={phase.folder} folderApplied={phase.applied} />
          ) : (
            <Suspense fallback={<Logo pulse />}>
              <LazyShell initialFolder={phase.folder} folderApplied={phase.applied} />
            </Suspense>
          )}
        </ErrorBoundary>
      )}
      <DialogHost />
      <ContextMenuHost />
      <Toasts />
      <DebugStrip />
    </ErrorBoundary>
  );
}
