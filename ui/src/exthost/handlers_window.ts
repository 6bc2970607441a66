// The host's window requests that the page answers: quick input, progress, status bar and language
// status items, open and save pickers, the clipboard and opening links; and the webview panels' icon
// and view state.

import { invoke } from "../bridge";
import { api } from "../api";
import { fileUri } from "../lsp/convert";
import { progressToast, type ProgressHandle } from "../ui/notify";
import { openFile } from "../views/editor/open_file";
import { openPane } from "../layout/open_pane";
import { copyText } from "../views/common/clipboard";
import type { ExtHostConnection } from "./connection";
import { uriPath } from "./handlers";
import { hideQuickInput, resetQuickInput, setQuickEventSender, showQuickInput, updateQuickInput } from "./quick_input";
import { setWebview, useExtHost } from "./store";
import {
  resetWindowStatus,
  setLanguageStatus,
  setStatusItem,
  setWindowProgress,
  useWindowStatus,
  type LanguageStatusRecord,
  type StatusItemRecord,
} from "./window_status";

const str = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const record = (value: unknown): Record<string, unknown> => (value && typeof value === "object" ? (value as Record<string, unknown>) : {});

export interface PickerOptions {
  title: string;
  directory: boolean;
  multiple: boolean;
  filters: { name: string; extensions: string[] }[];
  defaultPath: string | null;
}

// Where the handlers reach the window and the back end; replaced in tests.
export interface WindowServices {
  readClipboard(): Promise<string>;
  writeClipboard(text: string): Promise<unknown>;
  openInEditor(path: string): void;
  openExternal(url: string): Promise<unknown>;
  // The chosen paths, or null when cancelled.
  openPicker(options: PickerOptions): Promise<string[] | null>;
  savePicker(options: PickerOptions): Promise<string | null>;
  progressToast(title: string, source: string | undefined, cancel: (() => void) | undefined): ProgressHandle;
  revealWebview(handle: string): void;
}

const pathsOf = (answer: unknown): string[] | null => {
  const list = Array.isArray(answer) ? answer : typeof answer === "string" && answer ? [answer] : [];
  const paths = list.filter((p): p is string => typeof p === "string" && p !== "");
  return paths.length ? paths : null;
};

export const realWindowServices: WindowServices = {
  readClipboard: () => navigator.clipboard.readText(),
  writeClipboard: (text) => copyText(text),
  openInEditor: (path) => openFile(path),
  openExternal: (url) => api.shell.shell_open_external({ url }),
  openPicker: async (options) => pathsOf(await invoke("plugin:dialog|open", { options })),
  savePicker: async (options) => pathsOf(await invoke("plugin:dialog|save", { options }))?.[0] ?? null,
  progressToast: (title, source, cancel) => progressToast(title, source, cancel),
  revealWebview: (handle) => {
    const panel = useExtHost.getState().webviews[handle];
    if (panel && !panel.kind) void openPane({ type: "webview", title: panel.title, params: { handle }, reuseKey: `webview:${handle}` });
  },
};

// The schemes an extension may hand to the system's opener; anything else is refused.
const EXTERNAL_SCHEMES = new Set(["http", "https", "mailto"]);

export function schemeOf(uri: string): string | null {
  const match = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(uri);
  return match ? match[1].toLowerCase() : null;
}

// The pickers' filters from the extension's map of names to extensions.
export function pickerFilters(filters: unknown): { name: string; extensions: string[] }[] {
  return Object.entries(record(filters))
    .filter(([, extensions]) => Array.isArray(extensions))
    .map(([name, extensions]) => ({ name, extensions: (extensions as unknown[]).filter((e): e is string => typeof e === "string") }));
}

// An item's command, run by its reference in the host.
function itemCommand(value: unknown): { id: string; title: string; ref: string } | null {
  const command = record(value);
  return typeof command.ref === "string" ? { id: str(command.id), title: str(command.title), ref: command.ref } : null;
}

function statusRecord(value: unknown): StatusItemRecord | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  return {
    id: str(r.id),
    extensionId: typeof r.extensionId === "string" ? r.extensionId : null,
    name: typeof r.name === "string" ? r.name : null,
    text: str(r.text),
    tooltip: typeof r.tooltip === "string" ? r.tooltip : null,
    color: (r.color as StatusItemRecord["color"]) ?? null,
    backgroundColor: (r.backgroundColor as StatusItemRecord["backgroundColor"]) ?? null,
    alignment: r.alignment === 2 ? 2 : 1,
    priority: typeof r.priority === "number" && Number.isFinite(r.priority) ? r.priority : 0,
    ariaLabel: typeof r.ariaLabel === "string" ? r.ariaLabel : null,
    command: itemCommand(r.command),
  };
}

function languageRecord(value: unknown): LanguageStatusRecord | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  return {
    id: str(r.id),
    extensionId: typeof r.extensionId === "string" ? r.extensionId : null,
    name: typeof r.name === "string" ? r.name : null,
    text: str(r.text),
    detail: typeof r.detail === "string" ? r.detail : null,
    severity: r.severity === 1 || r.severity === 2 ? r.severity : 0,
    busy: r.busy === true,
    languages: Array.isArray(r.languages) ? r.languages.filter((l): l is string => typeof l === "string") : [],
    command: itemCommand(r.command),
  };
}

export function installWindowHandlers(connection: ExtHostConnection, services: WindowServices = realWindowServices): void {
  const on = connection.onRequest.bind(connection);
  // Each connection starts with a clean bar and no quick input of an older host.
  resetWindowStatus();
  resetQuickInput();
  setQuickEventSender((handle, kind, payload) => connection.notify("quickInput.event", [handle, kind, payload]));

  on("window.quickInput.show", ([handle, shown]) => showQuickInput(str(handle), record(shown)));
  on("window.quickInput.update", ([handle, patch]) => updateQuickInput(str(handle), record(patch)));
  on("window.quickInput.hide", ([handle]) => hideQuickInput(str(handle)));

  const toasts = new Map<string, { handle: ProgressHandle; title: string }>();
  on("window.progress.start", ([handle, options]) => {
    const id = str(handle);
    const opts = record(options);
    const extensionId = typeof opts.extensionId === "string" ? opts.extensionId : null;
    const title = str(opts.title);
    if (opts.location === 15) {
      const cancel = opts.cancellable === true ? () => connection.notify("progress.cancel", [id]) : undefined;
      toasts.set(id, { handle: services.progressToast(title || "Working…", extensionId ?? undefined, cancel), title });
    } else {
      // The window's and source control's progress, and a view's, show in the status bar.
      setWindowProgress(id, { title: title || null, message: null, extensionId });
    }
  });
  on("window.progress.report", ([handle, update]) => {
    const id = str(handle);
    const change = record(update);
    const message = typeof change.message === "string" ? change.message : undefined;
    const increment = typeof change.increment === "number" && Number.isFinite(change.increment) ? change.increment : 0;
    const toast = toasts.get(id);
    if (toast) {
      const text = message === undefined ? undefined : toast.title ? `${toast.title}: ${message}` : message;
      toast.handle.report(increment, text);
      return;
    }
    const shown = useWindowStatus.getState().progress[id];
    if (shown && message !== undefined) setWindowProgress(id, { ...shown, message });
  });
  on("window.progress.end", ([handle]) => {
    const id = str(handle);
    toasts.get(id)?.handle.end();
    toasts.delete(id);
    setWindowProgress(id, null);
  });

  on("window.statusBar.set", ([handle, value]) => setStatusItem(str(handle), statusRecord(value)));
  on("window.languageStatus.set", ([handle, value]) => setLanguageStatus(str(handle), languageRecord(value)));

  on("window.clipboard.read", async () => {
    try {
      const text = await services.readClipboard();
      return typeof text === "string" ? text : "";
    } catch {
      return "";
    }
  });
  on("window.clipboard.write", async ([text]) => {
    await services.writeClipboard(str(text));
    return null;
  });

  on("window.openExternal", async ([uri]) => {
    const text = typeof uri === "string" ? uri : "";
    const scheme = schemeOf(text);
    if (scheme === "file") {
      const path = uriPath(text);
      if (!path) return false;
      services.openInEditor(path);
      return true;
    }
    if (!scheme || !EXTERNAL_SCHEMES.has(scheme)) return false;
    try {
      await services.openExternal(text);
      return true;
    } catch {
      return false;
    }
  });

  on("window.showOpenDialog", async ([options]) => {
    const opts = record(options);
    const folders = opts.canSelectFolders === true;
    try {
      const paths = await services.openPicker({
        title: str(opts.title) || (folders ? "Open Folder" : "Open"),
        // The system's picker chooses either files or folders; folders win when both are allowed.
        directory: folders,
        multiple: opts.canSelectMany === true,
        filters: pickerFilters(opts.filters),
        defaultPath: uriPath(opts.defaultUri),
      });
      return paths ? paths.map(fileUri) : null;
    } catch {
      // A failing picker counts as cancelled.
      return null;
    }
  });
  on("window.showSaveDialog", async ([options]) => {
    const opts = record(options);
    try {
      const path = await services.savePicker({
        title: str(opts.title) || "Save As",
        directory: false,
        multiple: false,
        filters: pickerFilters(opts.filters),
        defaultPath: uriPath(opts.defaultUri),
      });
      return path ? fileUri(path) : null;
    } catch {
      return null;
    }
  });

  on("webview.setIcon", ([handle, icon]) => {
    const id = str(handle);
    if (!useExtHost.getState().webviews[id]) return;
    const value = record(icon);
    setWebview(id, { icon: typeof value.id === "string" ? { id: value.id } : typeof value.dark === "string" ? { path: value.dark } : null });
  });
  on("webview.setViewState", ([handle, state]) => {
    const id = str(handle);
    if (!useExtHost.getState().webviews[id]) return;
    if (record(state).active === true) services.revealWebview(id);
  });
}
