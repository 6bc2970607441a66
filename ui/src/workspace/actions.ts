// Workbench actions on the folder and the window: opening and closing a folder, saving and restoring
// its pane layout, deciding its trust, and the close and quit flows.

import { expandedFolders, restoreExpandedFolders } from "./expanded_folders";
import { api } from "../api";
import { errorMessage, invoke } from "../bridge";
import { clearLayout, dockApi, rememberPanelHeight, restoreLayout, serializeLayout, useDock } from "../layout/dock";
import { loadRestOfWorkbench } from "../layout/rest_of_workbench";
import { checkSessionDoc, layoutPaneTypes, type SessionDoc } from "../layout/logic";
import {
  applyWorkspaceSettings,
  getSetting,
  loadWorkspaceSettings,
  readWorkspaceSettings,
  recomputeSettings,
  type WorkspaceSettingsRead,
} from "../settings/effective";
import { choose, notify } from "../ui/notify";
import { UI_DEFAULTS, useUi } from "../ui/store";
import { refreshSessions, runningSessions } from "./sessions";
import { closeQuestion, quitQuestion, trustClause, unsavedCloseMessage, unsavedSwitchMessage } from "./sentences";
import { unsavedDocuments } from "./unsaved";
import { baseName, firstRoot, useWorkspace, type TrustState } from "./store";

// Once an error boundary caught an error, the layout is no longer saved, so a reload restores the
// last one saved before it.
let savingStopped = false;
// A saved layout that could not be restored is kept untouched until the user discards it.
let keptBrokenLayout = false;
let noFolderToastShown = false;
let saveTimer: ReturnType<typeof setTimeout> | null = null;

export function stopSavingAfterError(): void {
  savingStopped = true;
}

export function sessionDocument(): SessionDoc {
  const ui = useUi.getState();
  return {
    v: 2,
    layout: serializeLayout(),
    expanded: expandedFolders(),
    rail: { visible: ui.sidebarVisible, view: ui.sidebarView, width: ui.sidebarWidth },
    dock: { visible: ui.rightDockVisible, width: ui.rightDockWidth, view: ui.rightDockView },
    explorerSessions: ui.explorerSessionsOpen,
  };
}

// Saves the open folder's layout now; failures are ignored (the next change saves again).
export async function saveSession(): Promise<void> {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
  if (savingStopped || keptBrokenLayout || useWorkspace.getState().switching || !firstRoot() || !dockApi()) return;
  try {
    await api.workspace.workspace_session_save({ session: JSON.stringify(sessionDocument()) });
  } catch {
    // A layout save is background work.
  }
}

// 800 ms after the last change of the layout or the side bars.
export function scheduleSessionSave(): void {
  if (!firstRoot()) {
    if (!noFolderToastShown && useDock.getState().paneCount > 0) {
      noFolderToastShown = true;
      notify(
        "info",
        "No folder is open, so these panes are not saved and do not come back after a restart. Pane layouts are saved per folder. Opening a folder replaces them; running sessions stay listed under Sessions.",
        10000,
      );
    }
    return;
  }
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => void saveSession(), 800);
}

export async function discardSavedLayout(): Promise<void> {
  keptBrokenLayout = false;
  await saveSession();
  notify("info", "The saved pane layout was discarded. The current layout is saved from now on.");
}

export function hasKeptBrokenLayout(): boolean {
  return keptBrokenLayout;
}

type CheckedSession = ReturnType<typeof checkSessionDoc> | { kind: "broken"; reason: string };

// The folder's saved session as the back end keeps it, checked; never fails (a failure is "broken").
async function readSession(): Promise<CheckedSession> {
  try {
    return checkSessionDoc(await api.workspace.workspace_session_load());
  } catch (error) {
    return { kind: "broken" as const, reason: errorMessage(error) };
  }
}

// Applies a session read for the folder just opened (when the setting asks for it); a layout that
// cannot be restored is kept, and the user is asked what to do with it.
async function applySession(read: CheckedSession): Promise<void> {
  if (!getSetting<boolean>("workbench.restoreSession")) return;
  let checked = read;
  if (checked.kind === "none" || checked.kind === "ignored") return;
  if (checked.kind === "ok") {
    const { doc } = checked;
    rememberPanelHeight(checked.panelHeight);
    useUi.setState({
      sidebarVisible: doc.rail.visible,
      sidebarView: doc.rail.view,
      sidebarWidth: doc.rail.width,
      rightDockVisible: doc.dock.visible,
      rightDockWidth: doc.dock.width,
      rightDockView: doc.dock.view,
      explorerSessionsOpen: doc.explorerSessions,
    });
    restoreExpandedFolders(doc.expanded);
    if (doc.layout && layoutPaneTypes(doc.layout).length) {
      // An empty canvas is drawn without the docking library and the views not on the first screen;
      // panes need both.
      await loadRestOfWorkbench();
      try {
        restoreLayout(doc.layout as never);
        return;
      } catch (error) {
        clearLayout();
        checked = { kind: "broken" as const, reason: errorMessage(error) };
      }
    } else return;
  }
  keptBrokenLayout = true;
  const answer = await choose(
    "Saved layout not restored",
    `The pane layout saved for this folder could not be restored: ${checked.reason}\n\n` +
      "It is kept unchanged. Until it is discarded, this folder's layout is not saved. You can discard it later from the Layout menu or the command palette.",
    [
      { label: "Keep Saved Layout", value: "keep" },
      { label: "Discard Saved Layout", value: "discard", primary: true },
    ],
  );
  if (answer === "discard") await discardSavedLayout();
}

// ROOT's trust as the back end decided it; never fails (a failure is "undecided").
async function readTrust(root: string | null): Promise<TrustState> {
  if (!root) return "undecided";
  try {
    const answer = await api.workspace.workspace_trust_get<{ roots: string[]; state: string }>();
    if (answer.roots?.[0] === root && (answer.state === "trusted" || answer.state === "restricted")) return answer.state;
  } catch {
    // Undecided, as below.
  }
  return "undecided";
}

// Shared between callers: a second request for the same folder waits for the running one.
let trustLoad: Promise<void> | null = null;

export function loadTrust(refresh = false): Promise<void> {
  if (trustLoad && !refresh) return trustLoad;
  const root = firstRoot();
  trustLoad = (async () => {
    const trust = await readTrust(root);
    if (firstRoot() === root) useWorkspace.setState({ trust });
    recomputeSettings();
  })();
  const mine = trustLoad;
  void mine.finally(() => {
    if (trustLoad === mine) trustLoad = null;
  });
  return mine;
}

// What a folder's opening needs from the back end: the folder, then its trust, its workspace settings
// and its saved session, asked together once the folder is open.
interface OpenAnswers {
  roots: string[];
  name: string;
  trust: TrustState;
  settings: WorkspaceSettingsRead;
  session: CheckedSession;
}

async function askOpen(paths: string[]): Promise<OpenAnswers> {
  const opened = await api.workspace.workspace_open<{ roots: string[]; name: string }>({ paths });
  const root = opened.roots[0] ?? null;
  const [trust, settings, session] = await Promise.all([
    readTrust(root),
    readWorkspaceSettings(root),
    root ? readSession() : Promise.resolve<CheckedSession>({ kind: "none" }),
  ]);
  return { roots: opened.roots, name: opened.name || baseName(root ?? ""), trust, settings, session };
}

// The folder given at start is asked for while the workbench's code still loads; the shell takes the
// answers when its canvas is ready instead of asking again.
let initialOpen: { paths: string[]; answers: Promise<OpenAnswers> } | null = null;

export function openAtStartSoon(path: string): void {
  const answers = askOpen([path]);
  // A failure is reported where the answers are taken.
  answers.catch(() => {});
  initialOpen = { paths: [path], answers };
}

// Whether the folder given at start can be applied before the workbench is first drawn, so that its
// first commit, layout and paint already hold the folder: its saved layout has no panes (they need the
// docking library, which comes with the drawn canvas) and nothing in its opening asks the user. False
// when no folder was given or its opening failed: the drawn workbench then opens it and says why.
export async function initialOpenNeedsNoCanvas(): Promise<boolean> {
  const early = initialOpen;
  if (!early) return false;
  try {
    const { session } = await early.answers;
    if (session.kind === "broken") return false;
    const panes = session.kind === "ok" && !!session.doc.layout && layoutPaneTypes(session.doc.layout).length > 0;
    return !(panes && getSetting<boolean>("workbench.restoreSession"));
  } catch {
    return false;
  }
}

function takeInitialOpen(paths: string[]): Promise<OpenAnswers> | null {
  const early = initialOpen;
  initialOpen = null;
  return early && early.paths.length === paths.length && early.paths.every((p, i) => p === paths[i]) ? early.answers : null;
}

// Everything the back end said is applied in one step, so that the workbench draws the opened folder
// once (its trust and settings in place) instead of once for each answer.
async function applyOpen(answers: OpenAnswers | null): Promise<void> {
  clearLayout();
  keptBrokenLayout = false;
  if (answers) useWorkspace.setState({ roots: answers.roots, name: answers.name, trust: answers.trust });
  else useWorkspace.setState({ roots: [], name: "", trust: "undecided" });
  applyWorkspaceSettings(answers?.settings ?? { root: null, text: "", values: {}, others: {}, warning: null });
  if (answers && firstRoot()) await applySession(answers.session);
}

// "Cancel", "Don't Save" or "Save All" before the open documents go away; answers whether to go on.
async function settleUnsaved(message: (names: string[]) => string): Promise<boolean> {
  const docs = unsavedDocuments();
  const names = docs?.list() ?? [];
  if (!docs || !names.length) return true;
  const answer = await choose("Unsaved changes", message(names), [
    { label: "Cancel", value: "cancel" },
    { label: "Don't Save", value: "discard" },
    { label: "Save All", value: "save", primary: true },
  ]);
  if (answer === "discard") {
    docs.discardAll();
    return true;
  }
  if (answer === "save") return docs.saveAll();
  return false;
}

export async function openWorkspace(paths: string[]): Promise<boolean> {
  const ws = useWorkspace.getState();
  if (ws.switching) return false;
  if (!(await settleUnsaved((names) => unsavedSwitchMessage(names, "open another folder")))) return false;
  await saveSession();
  useWorkspace.setState({ switching: true });
  try {
    let answers: OpenAnswers;
    try {
      answers = await (takeInitialOpen(paths) ?? askOpen(paths));
    } catch (error) {
      notify("error", `Could not open folder: ${errorMessage(error)}`);
      return false;
    }
    await applyOpen(answers);
    return true;
  } finally {
    useWorkspace.setState({ switching: false });
  }
}

export async function closeWorkspace(): Promise<void> {
  if (!firstRoot() || useWorkspace.getState().switching) return;
  if (!(await settleUnsaved((names) => unsavedSwitchMessage(names, "close the folder")))) return;
  await saveSession();
  useWorkspace.setState({ switching: true });
  try {
    try {
      await api.workspace.workspace_close();
    } catch (error) {
      notify("error", errorMessage(error));
      return;
    }
    useUi.setState({ ...UI_DEFAULTS });
    await applyOpen(null);
  } finally {
    useWorkspace.setState({ switching: false });
  }
}

export async function pickAndOpenFolder(): Promise<void> {
  let picked: unknown;
  try {
    picked = await invoke("plugin:dialog|open", { options: { title: "Open Folder", directory: true, multiple: false } });
  } catch (error) {
    notify("error", errorMessage(error));
    return;
  }
  if (typeof picked === "string" && picked) await openWorkspace([picked]);
}

export async function setFolderTrust(trusted: boolean): Promise<void> {
  try {
    await api.workspace.workspace_trust_set({ trusted });
  } catch (error) {
    notify("error", `Could not change workspace trust: ${errorMessage(error)}`);
    return;
  }
  await loadTrust(true);
  await loadWorkspaceSettings();
  notify(
    "info",
    trusted
      ? "Folder trusted: language servers and workspace settings that start programs are enabled."
      : `Restricted Mode: ${trustClause()}.`,
  );
}

export async function manageTrust(): Promise<void> {
  const root = firstRoot();
  if (!root) return;
  const trusted = useWorkspace.getState().trust === "trusted";
  const answer = await choose(
    "Workspace Trust",
    `${baseName(root)}${trusted ? " is trusted" : " is in Restricted Mode"}. In Restricted Mode ${trustClause()}. Editing, git, terminals with your own shell and agents work in both modes; agent CLIs apply their own folder-trust rules.`,
    [
      { label: "Cancel", value: "cancel" },
      { label: "Restricted Mode", value: "restricted" },
      { label: "Trust this folder", value: "trusted", primary: true },
    ],
  );
  if (answer === "trusted" || answer === "restricted") await setFolderTrust(answer === "trusted");
}

let flowRunning = false;

function sessionsForQuestion() {
  return runningSessions().map((s) => ({ title: s.title || `#${s.id}`, agent: !!s.agentId || s.transport === "chat" }));
}

async function destroyWindow(): Promise<void> {
  if (!(await settleUnsaved((names) => unsavedCloseMessage(names.length)))) return;
  await saveSession();
  await invoke("plugin:window|destroy", { label: "main" }).catch((error) => notify("error", errorMessage(error)));
}

// Saves the layout and hides the window; sessions keep running.
export async function toBackground(): Promise<void> {
  await saveSession();
  try {
    await api.app.app_to_background();
  } catch (error) {
    notify("error", errorMessage(error));
  }
}

// The window's close request; a second request while one is handled is ignored.
export async function runCloseFlow(): Promise<void> {
  if (flowRunning) return;
  flowRunning = true;
  try {
    await refreshSessions().catch(() => {});
    const running = sessionsForQuestion();
    if (running.length) {
      const mode = getSetting<string>("window.closeWhileRunning");
      if (mode === "keepRunning") return await toBackground();
      if (mode !== "stop") {
        const q = closeQuestion(running);
        const answer = await choose(q.title, q.message, [
          { label: "Cancel", value: "cancel" },
          { label: "Stop and Close", value: "stop" },
          { label: "Keep Running in Background", value: "background", primary: true },
        ]);
        if (answer === "background") return await toBackground();
        if (answer !== "stop") return;
      }
    }
    await destroyWindow();
  } finally {
    flowRunning = false;
  }
}

// Quitting from outside the window always asks while sessions run, whatever the setting.
export async function runQuitFlow(): Promise<void> {
  if (flowRunning) return;
  flowRunning = true;
  try {
    await refreshSessions().catch(() => {});
    const running = sessionsForQuestion();
    if (running.length) {
      const q = quitQuestion(running);
      const answer = await choose(q.title, q.message, [
        { label: "Cancel", value: "cancel" },
        { label: "Stop and Quit", value: "quit", primary: true, danger: true },
      ]);
      if (answer !== "quit") return;
    }
    await destroyWindow();
  } finally {
    flowRunning = false;
  }
}
