// The workbench shell: top bar, trust banner, activity bar and side bars around the pane canvas,
// the status bar, and the settings overlay. Mounted once per page.

import { useEffect, useRef } from "react";
import { loadOtherViews } from "../views";
import { api } from "../api";
import { startupInfo } from "../App";
import { emit, errorMessage, invoke, listen, type Unlisten } from "../bridge";
import { useDock } from "../layout/dock";
import { loadRestOfWorkbench, setOtherViewsLoader } from "../layout/rest_of_workbench";
import { holdCommand, holdUntil } from "./start_gate";
import { loadWorkspaceSettings, useSetting, WORKSPACE_FILE, WORKSPACE_FOLDER } from "../settings/effective";
import { notify } from "../ui/notify";
import { useUi } from "../ui/store";
import { initialOpenNeedsNoCanvas, openWorkspace, runCloseFlow, runQuitFlow, saveSession, scheduleSessionSave } from "../workspace/actions";
import { refreshSessions } from "../workspace/sessions";
import { windowTitle } from "../workspace/sentences";
import { useWorkspace } from "../workspace/store";
import { Canvas } from "./Canvas";
import { allOverlays, useRegistry } from "../layout/registry";
import { SettingsPage, SettingsPane } from "./SettingsPage";
import { ActivityBar, loadActivityPrefs, RightDock, SideBar } from "./SideBars";
import { folderDrawn } from "./folder_drawn";
import { afterInteractive, startIsOver } from "./after_interactive";
import { refreshGitStatusSoon } from "./git_status";
import { StatusBar } from "./StatusBar";
import { startUpdates } from "./updates";
import { TopBar } from "./TopBar";
import { readKeyboardLayout } from "../commands/chords";
import { runCommand, setCommandHold, setKeybindingOverrides } from "../commands/registry";
import { usableZoom } from "../commands/zoom";
import { markFilesChanged } from "../palette/files";
import { Palette } from "../palette/Palette";
import { useSettingsStore } from "../settings/effective";
import { registerShellCommands, recentProjects } from "./commands";
import { installAutomationHooks } from "../commands/automation";
import { registerRunCommands } from "./run_commands";
import { registerTaskCommands } from "./task_commands";
import { registerViewCommands } from "./view_commands";
import { registerPanelCommands } from "./panel_commands";
import { installKeyRouter } from "./key_router";
import { setRecentProjects } from "./menus";
import { TrustBanner } from "./TrustBanner";
import "./shell.css";
import { registerPaneKind } from "../layout/registry";
import { detectEngines } from "../agents/engines";
import { Launcher } from "../agents/Launcher";
import { startAgentActivity } from "../agents/monitor";
import { loadExtensions } from "../views/extensions/switched_off";
import { markStartup, startupMarks } from "../startup_marks";

markStartup("shell module running");

// The rest of the workbench loads after the start (or when a saved layout with panes needs it); the
// commands and keys that come before wait for it.
setOtherViewsLoader(loadOtherViews);
let restIn: () => void = () => {};
holdUntil(new Promise<void>((resolve) => (restIn = resolve)));
setCommandHold(holdCommand);

registerPaneKind({ type: "settings", component: SettingsPane });
registerShellCommands();
registerRunCommands();
registerViewCommands();
registerTaskCommands();
registerPanelCommands();
installAutomationHooks();

// Milliseconds the rest of the workbench waits after the start, for window tests (in the page's session
// storage, so that a reload keeps it).
const HOLD_REST_KEY = "zolt.test.holdRestMs";

// The program raises this on the window's close request while the page has a listener for it.
export const CLOSE_REQUESTED_EVENT = "zolt://close-requested";
// Told to the program once the workbench is interactive (the start-up benchmark times up to it).
const WORKBENCH_READY_EVENT = "zolt://workbench-ready";

function useEvents() {
  useEffect(() => {
    const offs: Unlisten[] = [];
    let alive = true;
    const on = async <T,>(event: string, handler: (payload: T) => void) => {
      try {
        const off = await listen<T>(event, handler);
        if (alive) offs.push(off);
        else off();
      } catch {
        // Without the event the rest still works.
      }
    };
    void on<string>("app-open-path", (path) => {
      if (typeof path === "string" && !useWorkspace.getState().roots.includes(path)) void openWorkspace([path]);
    });
    void on("app-quit-requested", () => void runQuitFlow());
    void on<string>("app-warning", (text) => notify("warning", String(text)));
    // Shown once, and kept until dismissed: nothing the user does is saved until it is mended.
    const notice = startupInfo.dataDirNotice;
    startupInfo.dataDirNotice = null;
    if (notice) notify("error", notice, 0);
    void on<{ paths?: string[]; overflow?: boolean }>("fs-changed", (change) => {
      const root = useWorkspace.getState().roots[0];
      if (!root) return;
      const file = `${root}/${WORKSPACE_FOLDER}/${WORKSPACE_FILE}`;
      if (change?.overflow || change?.paths?.some((p) => p === file || file.startsWith(p + "/"))) void loadWorkspaceSettings();
      markFilesChanged();
      refreshGitStatusSoon(300);
    });
    void on(CLOSE_REQUESTED_EVENT, () => void runCloseFlow());
    afterInteractive(startUpdates);
    return () => {
      alive = false;
      offs.forEach((off) => off());
    };
  }, []);
}

// Views ask the shell for workbench actions with window events, so they work with or without it.
function useViewRequests() {
  useEffect(() => {
    const openFolder = (e: Event) => {
      const paths = (e as CustomEvent<{ paths?: unknown }>).detail?.paths;
      if (!Array.isArray(paths) || !paths.every((p) => typeof p === "string")) return;
      e.preventDefault();
      void openWorkspace(paths as string[]);
    };
    const showView = (e: Event) => {
      const id = (e as CustomEvent<{ id?: unknown }>).detail?.id;
      if (typeof id === "string") useUi.setState({ sidebarVisible: true, sidebarView: id, settingsOpen: false });
    };
    const command = (e: Event) => {
      const id = (e as CustomEvent<{ id?: unknown }>).detail?.id;
      if (typeof id === "string") runCommand(id);
    };
    window.addEventListener("zolt:open-folder", openFolder);
    window.addEventListener("zolt:show-side-view", showView);
    window.addEventListener("zolt:command", command);
    return () => {
      window.removeEventListener("zolt:open-folder", openFolder);
      window.removeEventListener("zolt:show-side-view", showView);
      window.removeEventListener("zolt:command", command);
    };
  }, []);
}

function useWindowTitle() {
  const pane = useDock((s) => s.activeTitle);
  const name = useWorkspace((s) => s.name);
  useEffect(() => {
    void invoke("plugin:window|set_title", { label: "main", value: windowTitle(pane, name) }).catch(() => {});
  }, [pane, name]);
}

function useZoom() {
  const zoom = useSetting<number>("window.zoomLevel");
  const first = useRef(true);
  useEffect(() => {
    // The program applies the stored zoom at start; later changes go through the command.
    if (first.current) {
      first.current = false;
      return;
    }
    void api.window.window_set_zoom({ level: usableZoom(zoom) }).catch((error: unknown) => notify("error", errorMessage(error)));
  }, [zoom]);
}

// Chords: the user's overrides, the key handler, and the keyboard layout for showing chords (read
// again when the window gets the focus, since the layout may have been switched meanwhile).
function useKeys() {
  useEffect(() => {
    setKeybindingOverrides(useSettingsStore.getState().keybindings);
    const unsub = useSettingsStore.subscribe((s, prev) => {
      if (s.keybindings !== prev.keybindings) setKeybindingOverrides(s.keybindings);
    });
    const uninstall = installKeyRouter();
    void readKeyboardLayout();
    const onFocus = () => void readKeyboardLayout();
    window.addEventListener("focus", onFocus);
    return () => {
      unsub();
      uninstall();
      window.removeEventListener("focus", onFocus);
    };
  }, []);
}

// File > Open Recent follows the folders opened.
function useRecentProjects() {
  const roots = useWorkspace((s) => s.roots);
  useEffect(() => {
    void recentProjects().then(setRecentProjects);
  }, [roots]);
}

let renderMarked = false;

// The folder given at start, opened before the workbench's first render when that needs no canvas
// (`initialOpenNeedsNoCanvas`): the first commit then draws it, and the Explorer asks for its rows
// from that commit, instead of a commit, layout and paint of the workbench without it first. Answers
// whether it was opened (else the workbench opens it once drawn).
export async function openBeforeFirstDraw(folder: string): Promise<boolean> {
  if (!(await initialOpenNeedsNoCanvas())) return false;
  await openWorkspace([folder]);
  markStartup("folder applied");
  return true;
}

export default function CockpitShell({ initialFolder, folderApplied = false }: { initialFolder: string | null; folderApplied?: boolean }) {
  if (!renderMarked) {
    renderMarked = true;
    markStartup("shell first render");
  }
  const settingsOpen = useUi((s) => s.settingsOpen);
  const started = useRef(false);
  // Views that register later (after the start) are drawn when they do.
  useRegistry((s) => s.version);

  useEvents();
  useViewRequests();
  useWindowTitle();
  useZoom();
  useKeys();
  useRecentProjects();

  // The canvas is drawn with the first commit: empty, or the docking library once a saved layout with
  // panes asks for it (the folder's opening waits for it then).
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    markStartup("canvas ready");
    void (async () => {
      try {
        if (initialFolder && !folderApplied) {
          await openWorkspace([initialFolder]);
          markStartup("folder applied");
        }
        await folderDrawn();
        markStartup("folder open");
        document.documentElement.dataset.zoltReady = "1";
        void emit(WORKBENCH_READY_EVENT, startupMarks()).catch(() => {});
      } finally {
        startIsOver();
        // The rest comes in now, whatever the folder had (a window test holds it back for a while to use
        // the workbench before it is in).
        const hold = Number(sessionStorage.getItem(HOLD_REST_KEY)) || 0;
        const loadRest = () => void loadRestOfWorkbench().finally(() => restIn());
        if (hold > 0) setTimeout(loadRest, hold);
        else loadRest();
      }
    })();
  }, []);

  useEffect(() => {
    markStartup("shell mounted");
    void loadActivityPrefs();
    const unsubWs = useWorkspace.subscribe((s, prev) => {
      if (s.roots !== prev.roots || s.trust !== prev.trust) afterInteractive(() => refreshGitStatusSoon(0));
    });
    const onFocus = () => useWorkspace.getState().roots.length && refreshGitStatusSoon(0);
    window.addEventListener("focus", onFocus);
    afterInteractive(() => void refreshSessions().catch(() => {}));
    const timer = setInterval(() => void refreshSessions().catch(() => {}), 1000);
    const stopActivity = startAgentActivity();
    afterInteractive(() => void detectEngines());
    void loadExtensions();
    const unsub = useUi.subscribe((s, prev) => {
      if (
        s.sidebarVisible !== prev.sidebarVisible ||
        s.sidebarView !== prev.sidebarView ||
        s.sidebarWidth !== prev.sidebarWidth ||
        s.rightDockVisible !== prev.rightDockVisible ||
        s.rightDockWidth !== prev.rightDockWidth ||
        s.explorerSessionsOpen !== prev.explorerSessionsOpen
      )
        scheduleSessionSave();
    });
    const onHide = () => document.visibilityState === "hidden" && void saveSession();
    document.addEventListener("visibilitychange", onHide);
    return () => {
      clearInterval(timer);
      stopActivity();
      unsub();
      unsubWs();
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onHide);
    };
  }, []);

  return (
    <div className="workbench">
      <TopBar />
      <TrustBanner />
      {allOverlays().map((o) => (
        <o.component key={o.id} />
      ))}
      <div className="middle-row">
        <ActivityBar />
        <SideBar />
        <main className="canvas-host">
          <Canvas />
        </main>
        <RightDock />
        {settingsOpen && <SettingsPage />}
      </div>
      <StatusBar />
      <Palette />
      <Launcher />
    </div>
  );
}
