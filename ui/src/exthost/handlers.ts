// The host's requests and notifications that the page answers: its log and the extensions' output
// channels, messages to the user, commands, secrets, webview panels, terminals whose process an
// extension implements, and the debug console.

import { api } from "../api";
import { getCommand, registerCommand } from "../commands/registry";
import { openPane } from "../layout/open_pane";
import { panelsOfType, removePanel } from "../layout/dock";
import { notifyWithActions } from "../ui/notify";
import { useUi } from "../ui/store";
import { Channel } from "../bridge";
import { getSetting } from "../settings/effective";
import { openToolPane } from "../shell/panes";
import { openSessionPane } from "../views/terminal/open";
import { hostChannelKey } from "../views/output/channels";
import type { ExtHostConnection } from "./connection";
import {
  appendChannel,
  appendDebugConsole,
  ensureChannel,
  hostLog,
  removeChannel,
  removeWebview,
  replaceChannel,
  setPty,
  setStatuses,
  setWebview,
  useExtHost,
  type LogLevel,
} from "./store";
import { detachFrame, postToFrame, withFrameScript } from "./webview_frame";

const str = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const errorText = (error: unknown) =>
  error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string" ? (error as { message: string }).message : String(error);

// Where a handled call reaches the back end and the window; replaced in tests.
export interface HandlerServices {
  secretGet(extensionId: string, key: string): Promise<string | null>;
  secretSet(extensionId: string, key: string, value: string): Promise<unknown>;
  secretDelete(extensionId: string, key: string): Promise<unknown>;
  pageSet(handle: string, html: string, roots: string[], extensionId: string): Promise<{ url: string }>;
  pageRemove(handle: string): Promise<unknown>;
  ask(kind: "info" | "warning" | "error", message: string, items: string[]): Promise<string | null>;
  openPane(type: string, title: string, params: Record<string, unknown>, reuseKey: string): void;
  closePanes(type: string, key: string, value: string): void;
  showOutput(channel: string): void;
  runPageCommand(id: string, args: unknown[]): Promise<unknown> | null;
  // `hidden`: a command the extension registers in code without contributing it is run by others
  // (its own code, a link, a chord), never offered in the palette.
  registerPaletteCommand(id: string, title: string, run: () => unknown, hidden: boolean): () => void;
  // A shell terminal in the back end with its pane (unless hidden); answers its session id and pid.
  spawnTerminal(options: SpawnOptions): Promise<{ id: number; pid: number | null }>;
  writeTerminal(id: number, data: string): Promise<unknown>;
  killTerminal(id: number): Promise<unknown>;
}

export interface SpawnOptions {
  shell: string | null;
  cwd: string | null;
  args: string[] | null;
  env: Record<string, string | null> | null;
  title: string;
  show: boolean;
}

// Shell arguments given as one text: split at spaces, double-quoted parts kept together.
export function splitShellArgs(text: string): string[] {
  const out: string[] = [];
  const pattern = /"([^"]*)"|(\S+)/g;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) out.push(match[1] ?? match[2]);
  return out;
}

export const realServices: HandlerServices = {
  secretGet: (extensionId, key) => api.exthost.exthost_secret_get({ extensionId, key }),
  secretSet: (extensionId, key, value) => api.exthost.exthost_secret_set({ extensionId, key, value }),
  secretDelete: (extensionId, key) => api.exthost.exthost_secret_delete({ extensionId, key }),
  pageSet: (handle, html, roots, extensionId) => api.exthost.exthost_page_set({ handle, html, roots, extensionId }),
  pageRemove: (handle) => api.exthost.exthost_page_remove({ handle }),
  ask: async (kind, message, items) => {
    const chosen = await notifyWithActions(kind, message, items, undefined, "Extension");
    return chosen === null ? null : (items[chosen] ?? null);
  },
  openPane: (type, title, params, reuseKey) => void openPane({ type, title, params, reuseKey }),
  closePanes: (type, key, value) => {
    for (const panel of panelsOfType(type)) if (String((panel.params as Record<string, unknown>)?.[key]) === value) removePanel(panel.id);
  },
  showOutput: (channel) => {
    useUi.setState({ outputChannel: hostChannelKey(channel) });
    openToolPane("output", "Output");
  },
  runPageCommand: (id, args) => {
    const command = getCommand(id);
    if (!command) return null;
    return Promise.resolve(command.run.apply(null, args as []));
  },
  registerPaletteCommand: (id, title, run, hidden) => registerCommand({ id, title, category: "Extension", run, hidden }),
  spawnTerminal: async (options) => {
    const channel = new Channel(() => {});
    try {
      const info = await api.terminal.terminal_spawn<{ id: number; pid?: number | null }>({
        shell: options.shell,
        cwd: options.cwd,
        cols: 120,
        rows: 30,
        args: options.args,
        env: options.env,
        title: options.title,
        onEvent: channel,
      });
      if (options.show) openSessionPane(info.id, options.title, options.cwd);
      return { id: info.id, pid: info.pid ?? null };
    } finally {
      // The pane attaches on its own and replays the screen; this first channel is not needed.
      channel.close();
    }
  },
  writeTerminal: (id, data) => api.terminal.terminal_write({ id, data }),
  killTerminal: (id) => api.terminal.terminal_kill({ id }),
};

// The severity of "window.showMessage": a name or the numbers 1 (info), 2 (warning), 3 (error).
export function messageKind(severity: unknown): "info" | "warning" | "error" {
  if (severity === 3 || severity === "error") return "error";
  if (severity === 2 || severity === "warning" || severity === "warn") return "warning";
  return "info";
}

export function logLevel(level: unknown): LogLevel {
  if (level === "error" || level === 3) return "error";
  if (level === "warn" || level === "warning" || level === 2) return "warn";
  return "info";
}

// The title a palette entry of an extension's command gets: its manifest's title, else the id.
export type CommandTitles = (id: string) => string | null;

export function installHandlers(
  connection: ExtHostConnection,
  services: HandlerServices = realServices,
  titles: CommandTitles = () => null,
): void {
  const registered = new Map<string, () => void>();
  const on = connection.onRequest.bind(connection);

  on("log", ([level, text]) => hostLog(logLevel(level), str(text)));
  on("extensions.status", ([records]) => setStatuses(records));

  on("window.output.create", ([id, name, extensionId]) => ensureChannel(str(id), str(name, str(id)), str(extensionId) || undefined));
  on("window.output.append", ([id, text]) => appendChannel(str(id), str(text)));
  on("window.output.replace", ([id, text]) => replaceChannel(str(id), str(text)));
  on("window.output.show", ([id]) => services.showOutput(str(id)));
  on("window.output.dispose", ([id]) => removeChannel(str(id)));

  on("window.showMessage", async ([severity, message, items]) => {
    const list = Array.isArray(items) ? items.map((i) => (typeof i === "string" ? i : str((i as { title?: unknown })?.title))) : [];
    return services.ask(messageKind(severity), str(message), list);
  });

  on("commands.register", ([id, extensionId]) => {
    const command = str(id);
    if (!command || registered.has(command)) return null;
    useExtHost.setState((s) => ({ commands: { ...s.commands, [command]: { id: command, extensionId: str(extensionId) || null } } }));
    // A command the page has of its own keeps its place; the extension's is reached through the host.
    if (!getCommand(command)) {
      const title = titles(command);
      registered.set(command, services.registerPaletteCommand(command, title ?? command, () => connection.call("commands.execute", [command]), !title));
    }
    return null;
  });
  on("commands.unregister", ([id]) => {
    const command = str(id);
    registered.get(command)?.();
    registered.delete(command);
    useExtHost.setState((s) => {
      const commands = { ...s.commands };
      delete commands[command];
      return { commands };
    });
    return null;
  });
  on("commands.list", () => Object.keys(useExtHost.getState().commands));
  on("commands.execute", async ([id, ...args]) => {
    const ran = services.runPageCommand(str(id), args);
    if (ran === null) throw new Error(`command '${str(id)}' not found`);
    return (await ran) ?? null;
  });

  // The host stamps the calling extension's id; the page passes it as it came.
  on("secrets.get", ([extensionId, key]) => services.secretGet(str(extensionId), str(key)));
  on("secrets.store", async ([extensionId, key, value]) => {
    await services.secretSet(str(extensionId), str(key), str(value));
    connection.notify("secrets.changed", [extensionId, key]);
    return null;
  });
  on("secrets.delete", async ([extensionId, key]) => {
    await services.secretDelete(str(extensionId), str(key));
    connection.notify("secrets.changed", [extensionId, key]);
    return null;
  });

  // (handle, {viewType, title, extensionId, enableScripts, localResourceRoots}), or the same fields
  // positionally after the handle.
  on("webview.createPanel", ([handle, second, title, options, extensionId]) => {
    const record =
      second && typeof second === "object"
        ? (second as Record<string, unknown>)
        : { viewType: second, title, extensionId, ...((options ?? {}) as Record<string, unknown>) };
    const id = str(handle);
    const roots = Array.isArray(record.localResourceRoots) ? record.localResourceRoots : [];
    const panelTitle = str(record.title, str(record.viewType, "Webview"));
    setWebview(id, {
      extensionId: str(record.extensionId, "extension"),
      viewType: str(record.viewType),
      title: panelTitle,
      url: null,
      roots: roots.map((r) => uriPath(r)).filter((r): r is string => r !== null),
      scripts: record.enableScripts === true,
    });
    // The view type and extension let a restored pane ask for its panel back (webview_revival.ts).
    services.openPane("webview", panelTitle, { handle: id, viewType: str(record.viewType), extensionId: str(record.extensionId), title: panelTitle }, `webview:${id}`);
    return null;
  });
  // The html last given per webview, so that new options (other folders) register the page again.
  const pages = new Map<string, string>();
  const publish = async (id: string) => {
    const panel = useExtHost.getState().webviews[id];
    const html = pages.get(id);
    if (!panel || html === undefined) return;
    const page = await services.pageSet(id, withFrameScript(html, panel.state), panel.roots, panel.extensionId);
    setWebview(id, { url: page.url });
  };
  on("webview.setHtml", async ([handle, html]) => {
    const id = str(handle);
    const webviews = useExtHost.getState().webviews;
    if (!webviews[id]) throw new Error(`no webview ${id}`);
    // Webviews the page itself closed are forgotten here on the way.
    for (const known of pages.keys()) if (!webviews[known]) pages.delete(known);
    pages.set(id, str(html));
    await publish(id);
    return null;
  });
  on("webview.setTitle", ([handle, title]) => setWebview(str(handle), { title: str(title) }));
  on("webview.setOptions", async ([handle, options]) => {
    const opts = (options ?? {}) as { enableScripts?: boolean; localResourceRoots?: unknown[] };
    const patch: Record<string, unknown> = {};
    if (typeof opts.enableScripts === "boolean") patch.scripts = opts.enableScripts;
    if (Array.isArray(opts.localResourceRoots)) patch.roots = opts.localResourceRoots.map(uriPath).filter((r) => r !== null);
    const id = str(handle);
    const before = useExtHost.getState().webviews[id];
    setWebview(id, patch);
    const after = useExtHost.getState().webviews[id];
    if (before && after && (before.scripts !== after.scripts || JSON.stringify(before.roots) !== JSON.stringify(after.roots))) await publish(id);
    return null;
  });
  on("webview.reveal", ([handle]) => {
    const panel = useExtHost.getState().webviews[str(handle)];
    if (panel) services.openPane("webview", panel.title, { handle: panel.handle }, `webview:${panel.handle}`);
  });
  on("webview.post", ([handle, message]) => postToFrame(str(handle), message));
  on("webview.dispose", async ([handle]) => {
    const id = str(handle);
    pages.delete(id);
    removeWebview(id);
    detachFrame(id);
    services.closePanes("webview", "handle", id);
    await services.pageRemove(id).catch(() => {});
    return null;
  });

  // Shell terminals started for extensions: the extension's id for a terminal -> the back end's session.
  const shells = new Map<string, number>();
  let environment: Record<string, string | null> = {};
  on("terminal.environment", ([env]) => {
    environment = env && typeof env === "object" ? { ...(env as Record<string, string | null>) } : {};
  });
  on("terminal.create", async ([id, extensionId, options]) => {
    const opts = (options ?? {}) as { name?: unknown; pty?: unknown; hideFromUser?: unknown; shellPath?: unknown; shellArgs?: unknown; cwd?: unknown; env?: unknown };
    const terminal = str(id);
    const extension = str(extensionId);
    const name = str(opts.name, "Terminal");
    if (opts.pty) {
      setPty(terminal, { extensionId: extension, name, output: "", exited: null });
      if (!opts.hideFromUser) services.openPane("pty", name, { terminal }, `pty:${terminal}`);
      return { id: terminal, name, pid: null, extensionId: extension };
    }
    const args = Array.isArray(opts.shellArgs) ? opts.shellArgs.map((a) => String(a)) : typeof opts.shellArgs === "string" ? splitShellArgs(opts.shellArgs) : null;
    const env = { ...environment, ...((opts.env && typeof opts.env === "object" ? opts.env : {}) as Record<string, string | null>) };
    try {
      const started = await services.spawnTerminal({
        shell: str(opts.shellPath) || (getSetting<string>("terminal.shell") ?? null) || null,
        cwd: typeof opts.cwd === "string" ? opts.cwd : (uriPath(opts.cwd) ?? null),
        args,
        env: Object.keys(env).length ? env : null,
        title: name,
        show: !opts.hideFromUser,
      });
      shells.set(terminal, started.id);
      return { id: terminal, name, pid: started.pid, extensionId: extension, session: started.id };
    } catch (error) {
      const message = `${extension} could not start a terminal: ${error instanceof Error ? error.message : errorText(error)}`;
      hostLog("error", message);
      throw new Error(message);
    }
  });
  on("terminal.ptyWrite", ([id, data]) => {
    const terminal = useExtHost.getState().ptys[str(id)];
    if (terminal) setPty(terminal.id, { output: terminal.output + str(data) });
  });
  on("terminal.ptyName", ([id, name]) => setPty(str(id), { name: str(name) }));
  on("terminal.ptyExit", ([id, code]) => setPty(str(id), { exited: typeof code === "number" ? code : 0 }));
  on("terminal.show", ([id]) => {
    const terminal = useExtHost.getState().ptys[str(id)];
    if (terminal) services.openPane("pty", terminal.name, { terminal: terminal.id }, `pty:${terminal.id}`);
  });
  on("terminal.sendText", async ([id, text, addNewLine]) => {
    const data = str(text).replace(/\r?\n/g, "\r") + (addNewLine ? "\r" : "");
    const session = shells.get(str(id)) ?? userTerminalSession(str(id));
    if (session !== undefined) await services.writeTerminal(session, data);
    else connection.notify("terminal.ptyInput", [id, data]);
  });
  on("terminal.dispose", async ([id]) => {
    const session = shells.get(str(id)) ?? userTerminalSession(str(id));
    if (session !== undefined) {
      shells.delete(str(id));
      services.closePanes("session", "sessionId", String(session));
      await services.killTerminal(session).catch(() => {});
      return;
    }
    connection.notify("terminal.ptyClose", [id]);
    services.closePanes("pty", "terminal", str(id));
  });

  on("debug.console", ([text, category]) => {
    const lines = str(text)
      .replace(/\n$/, "")
      .split("\n")
      .map((line) => ({ category: str(category, "console"), text: line }));
    appendDebugConsole(lines);
  });

}

// The user's own shell terminals are told to the host as "session:" and the back end's session id.
export function userTerminalSession(id: string): number | undefined {
  const match = /^session:(\d+)$/.exec(id);
  return match ? Number(match[1]) : undefined;
}

// A path from a local resource root: a file URI (as a string or {scheme, path}) or a plain path.
export function uriPath(value: unknown): string | null {
  if (typeof value === "string") {
    if (value.startsWith("file://")) {
      try {
        return decodeURIComponent(new URL(value).pathname);
      } catch {
        return null;
      }
    }
    return value.startsWith("/") ? value : null;
  }
  if (value && typeof value === "object") {
    const uri = value as { scheme?: unknown; path?: unknown; fsPath?: unknown };
    if (typeof uri.fsPath === "string") return uri.fsPath;
    if ((uri.scheme === undefined || uri.scheme === "file") && typeof uri.path === "string") return uri.path;
  }
  return null;
}
