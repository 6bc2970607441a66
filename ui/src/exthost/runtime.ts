// The one extension host of the window, wired to the back end and the page: started once the folder
// is known (and trusted), restarted when another folder opens, told of trust, theme and focus
// changes, and the commands that extensions contribute offered in the palette.

import { api } from "../api";
import { bridgePresent, Channel } from "../bridge";
import { registerCommands } from "../commands/registry";
import { getSetting } from "../settings/effective";
import { openToolPane } from "../shell/panes";
import { notifyWithActions } from "../ui/notify";
import { useUi } from "../ui/store";
import { currentTheme, onThemeChange } from "../views/common/theme";
import { useWorkspace } from "../workspace/store";
import type { ExtHostConnection } from "./connection";
import { ExtHost, describe, type HostEvent, type StartAnswer } from "./host";
import { installHandlers } from "./handlers";
import { announceOpenDocuments, forgetHostDocuments, installDocsHandlers } from "./handlers_docs";
import { installLanguageHandlers, resetLanguageHandlers } from "./handlers_languages";
import { followExtensionSettings, installConfigHandlers, settingsForExtensions } from "./extension_config";
import { contributedCommandTitle, enabledExtensions, loadInstalled, useInstalled } from "./installed";
import { HOST_CHANNEL, hostLog, useExtHost, type NodeCheck } from "./store";
import { themeKind, workspaceRecord } from "./workspace_record";
import { detachFrame, forwardedKey, frameOfMessage } from "./webview_frame";
import { rememberWebviewState } from "./webview_revival";
import { languageIds } from "./language_ids";
import { offeredInPalette } from "./palette_context";
import { resetHostViews } from "./views_store";
import { onExtensionsChanged } from "../views/extensions/registry_events";
import { useExtensions } from "../views/extensions/switched_off";

const MACHINE_ID_KEY = "zolt.machineId";

function machineId(): string {
  try {
    const known = localStorage.getItem(MACHINE_ID_KEY);
    if (known) return known;
    const made = crypto.randomUUID().replace(/-/g, "");
    localStorage.setItem(MACHINE_ID_KEY, made);
    return made;
  } catch {
    return "0".repeat(32);
  }
}

function currentWorkspace() {
  const { roots, trust } = useWorkspace.getState();
  return workspaceRecord(roots, trust);
}

// Views that answer host methods of their own (debugging, trees) add their handlers here.
const handlerInstallers: ((connection: ExtHostConnection) => void)[] = [];
export function addHandlerInstaller(install: (connection: ExtHostConnection) => void): void {
  handlerInstallers.push(install);
}

// Views that tell a newly started host what is open (terminals, documents) add themselves here.
const afterStartHooks: ((connection: ExtHostConnection) => void)[] = [];
export function addAfterStart(hook: (connection: ExtHostConnection) => void): void {
  afterStartHooks.push(hook);
}

let hostChannel: Channel<HostEvent[] | HostEvent> | null = null;

export const extHost = new ExtHost({
  inDesktop: bridgePresent,
  // Each start reads the installed extensions again, and the palette follows what it read.
  extensions: async () => {
    await loadInstalled();
    offerContributedCommands();
    return enabledExtensions();
  },
  nodePathSetting: () => String(getSetting<string>("extensions.nodePath") ?? ""),
  nodeCheck: (nodePath) => api.exthost.exthost_node<NodeCheck>({ nodePath }),
  // The pages' own addresses come from exthost_page_set; the paths are for the host's information.
  paths: () => api.exthost.exthost_paths().catch(() => ({ webviewPort: 0, appRoot: "", dataDir: "" })),
  // Workspace settings reach extensions only from a trusted folder.
  settings: settingsForExtensions,
  machineId,
  defaultShell: async () => {
    const shells = await api.terminal.terminal_shells<unknown>().catch(() => null);
    const first = Array.isArray(shells) ? shells[0] : null;
    const path = typeof first === "string" ? first : (first as { path?: unknown } | null)?.path;
    return typeof path === "string" ? path : "powershell.exe";
  },
  appVersion: async () => {
    const info = await api.startupInfo.app_startup_info<{ version?: unknown }>().catch(() => null);
    return typeof info?.version === "string" ? info.version : "0.0.0";
  },
  workspace: currentWorkspace,
  themeKind: () => themeKind(currentTheme()),
  languages: () => {
    const monaco = (window as { monaco?: { languages?: { getLanguages(): { id: string }[] } } }).monaco;
    return languageIds(monaco?.languages?.getLanguages() ?? []);
  },
  start: async (nodePath, onEvents) => {
    hostChannel?.close();
    const channel = new Channel<HostEvent[] | HostEvent>((message) => onEvents(Array.isArray(message) ? message : [message]));
    hostChannel = channel;
    return api.exthost.exthost_start<StartAnswer>({ nodePath, onEvent: channel });
  },
  send: (generation, messages) => api.exthost.exthost_send({ generation, messages }),
  stop: () => api.exthost.exthost_stop(),
  installHandlers: (connection) => {
    installHandlers(connection, undefined, (id) => contributedCommandTitle(id));
    installConfigHandlers(connection, () => extHost);
    installDocsHandlers(connection, () => extHost.current);
    installLanguageHandlers(connection);
    for (const install of handlerInstallers) install(connection);
  },
  // What is open, in order: documents and editors, then what the other services follow (terminals, breakpoints).
  afterStart: (connection) => {
    announceOpenDocuments(connection);
    for (const hook of afterStartHooks) hook(connection);
  },
  cleanup: () => {
    const pages = Object.keys(useExtHost.getState().webviews);
    for (const handle of pages) {
      detachFrame(handle);
      void api.exthost.exthost_page_remove({ handle }).catch(() => {});
    }
    useExtHost.setState({ webviews: {}, ptys: {}, commands: {} });
    resetHostViews();
    forgetHostDocuments();
    resetLanguageHandlers();
  },
  ask: async (question, buttons) => {
    const chosen = await notifyWithActions("error", question, buttons);
    return chosen === null ? null : buttons[chosen];
  },
  showLog: () => showHostLog(),
  now: () => Date.now(),
  later: (fn, ms) => void setTimeout(fn, ms),
  newSessionId: () => crypto.randomUUID(),
});

export function showHostLog(): void {
  useUi.setState({ outputChannel: HOST_CHANNEL });
  openToolPane("output", "Output");
}

// Runs a command an extension contributes: the host starts when needed and activates its extension.
export async function runContributedCommand(id: string): Promise<unknown> {
  await extHost.start("startup");
  if (!extHost.current) throw new Error(useExtHost.getState().message ?? "The extension host is not running.");
  await extHost.call("activate", [`onCommand:${id}`]).catch(() => {});
  return extHost.call("commands.execute", [id]);
}

let removeContributed: (() => void) | null = null;

// The palette lists the commands of enabled extensions before their extension has run.
// The `when` clause of each command that an extension's `menus.commandPalette` names.
function paletteClauses(entries: unknown): Map<string, string> {
  const out = new Map<string, string>();
  if (!Array.isArray(entries)) return out;
  for (const entry of entries) {
    if (entry && typeof entry.command === "string" && typeof entry.when === "string") out.set(entry.command, entry.when);
  }
  return out;
}

export function offerContributedCommands(): void {
  removeContributed?.();
  const entries = [];
  for (const extension of useInstalled.getState().list) {
    const contributes = (extension.manifest as { contributes?: { commands?: unknown; menus?: { commandPalette?: unknown } } }).contributes;
    const commands = contributes?.commands;
    if (!Array.isArray(commands)) continue;
    const clauses = paletteClauses(contributes?.menus?.commandPalette);
    for (const command of commands) {
      if (!command || typeof command.command !== "string") continue;
      const id: string = command.command;
      const clause = clauses.get(id);
      entries.push({
        id,
        title: typeof command.title === "string" ? command.title : id,
        category: typeof command.category === "string" ? command.category : undefined,
        inPalette: clause === undefined ? undefined : () => offeredInPalette(clause),
        run: () =>
          runContributedCommand(id).catch((error) => {
            hostLog("error", `${id}: ${describe(error)}`);
            throw error;
          }),
      });
    }
  }
  removeContributed = registerCommands(entries);
}

const mayRun = () => {
  const { roots, trust } = useWorkspace.getState();
  return roots.length === 0 || trust === "trusted";
};

let started = false;

// Waits until the workbench has opened its first folder (it marks <html> ready), so the host does not
// start once for no folder and again for the folder being opened.
function whenWorkbenchReady(run: () => void): void {
  const root = document.documentElement;
  if (root.dataset.zoltReady === "1") return run();
  const observer = new MutationObserver(() => {
    if (root.dataset.zoltReady !== "1") return;
    observer.disconnect();
    run();
  });
  observer.observe(root, { attributes: true, attributeFilter: ["data-zolt-ready"] });
}

export function startExtHostClient(): void {
  if (started || !bridgePresent()) return;
  started = true;
  followExtensionSettings(() => extHost);
  whenWorkbenchReady(follow);
}

function follow(): void {
  let root: string | null = useWorkspace.getState().roots[0] ?? null;
  let record = JSON.stringify(currentWorkspace());
  const changed = () => {
    const state = useWorkspace.getState();
    if (state.switching) return;
    const nextRoot = state.roots[0] ?? null;
    const nextRecord = JSON.stringify(currentWorkspace());
    if (nextRoot !== root) {
      root = nextRoot;
      record = nextRecord;
      void (async () => {
        await extHost.stop();
        if (mayRun()) await extHost.start("another folder was opened");
      })();
      return;
    }
    if (nextRecord === record) return;
    record = nextRecord;
    if (extHost.current) extHost.notify("workspace.update", [currentWorkspace()]);
    else if (mayRun()) void extHost.start("startup");
  };
  useWorkspace.subscribe(changed);
  onThemeChange((theme) => extHost.notify("window.theme", [themeKind(theme)]));
  window.addEventListener("focus", () => extHost.notify("window.state", [true]));
  window.addEventListener("blur", () => extHost.notify("window.state", [false]));
  window.addEventListener("message", (event) => {
    const handle = frameOfMessage(event);
    if (!handle) return;
    const data = event.data as { zoltWebview?: string; data?: unknown } | null;
    if (data?.zoltWebview === "message") extHost.notify("webview.message", [handle, data.data]);
    // The page's own state, kept for the pane (not the panel's visibility, which the pane reports).
    else if (data?.zoltWebview === "state") rememberWebviewState(handle, data.data);
    else if (data?.zoltWebview === "key") {
      const key = forwardedKey(data.data);
      if (key) window.dispatchEvent(new KeyboardEvent("keydown", key));
    }
  });
  onExtensionsChanged(() => void followExtensions());
  let disabled = useExtensions.getState().disabled;
  useExtensions.subscribe((state) => {
    if (state.disabled === disabled) return;
    disabled = state.disabled;
    void followExtensions();
  });
  void (async () => {
    await loadInstalled();
    knownEnabled = new Set(enabledExtensions().map((e) => e.id));
    offerContributedCommands();
    if (mayRun()) await extHost.start("startup");
  })();
}

// After an install, a removal or a switch in Extensions: the palette follows, a new extension is
// added to the running host, and a removed or switched-off one restarts it.
let knownEnabled = new Set<string>();

export async function followExtensions(): Promise<void> {
  const before = knownEnabled;
  await loadInstalled();
  offerContributedCommands();
  const now = enabledExtensions();
  knownEnabled = new Set(now.map((e) => e.id));
  const added = now.filter((e) => !before.has(e.id));
  const removed = [...before].some((id) => !now.some((e) => e.id === id));
  if (removed && extHost.current) return extHost.restart("an extension was disabled or removed");
  if (added.length && extHost.current) {
    const statuses = await extHost.call("extensions.add", [added]).catch(() => null);
    if (Array.isArray(statuses)) useExtHost.setState((s) => ({ statuses: { ...s.statuses, ...Object.fromEntries(statuses.map((r: { id: string }) => [r.id.toLowerCase(), r])) } }));
    return;
  }
  if (mayRun() && !extHost.current) await extHost.start("an extension was installed");
}
