// Run and Debug: launch configurations of the folder, the debuggers that editor extensions
// contribute, and debug sessions whose adapter runs in the extension host (its protocol messages
// travel as "debug.send" and "debug.message"). The Run menu's commands drive the active session.

import { create } from "zustand";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { setDebugController, setDebugState, type DebugController } from "../../commands/debugger";
import { parseJsonc } from "../../settings/jsonc";
import { extHost } from "../../exthost/runtime";
import { appendDebugConsole } from "../../exthost/store";
import { useInstalled } from "../../exthost/installed";
import { DebugSession, type SessionView } from "../../exthost/debug_session";
import {
  addFunctionBreakpoint,
  breakpointRecords,
  changedSources,
  linesBySource,
  removeAllBreakpoints,
  setAllEnabled,
  toggleBreakpoint,
  useBreakpoints,
} from "../../exthost/breakpoints";
import { fileUri } from "../../lsp/convert";
import { notify, prompt } from "../../ui/notify";
import { openToolPane } from "../../shell/panes";
import { pickInPalette } from "../../palette/state";
import { activeCodeEditor } from "../editor/active_editor";
import { openFile } from "../editor/open_file";
import { firstRoot } from "../../workspace/store";

export interface LaunchConfiguration {
  type: string;
  request: string;
  name: string;
  [key: string]: unknown;
}

export interface Debugger {
  type: string;
  label: string;
  extensionId: string;
}

export const NO_DEBUGGERS = "Debuggers come from editor extensions. None is installed: install one in Extensions.";

export function contributedDebuggers(list = useInstalled.getState().list): Debugger[] {
  const out: Debugger[] = [];
  for (const extension of list) {
    const debuggers = (extension.manifest as { contributes?: { debuggers?: unknown } }).contributes?.debuggers;
    if (!Array.isArray(debuggers)) continue;
    for (const d of debuggers) {
      if (d && typeof d.type === "string") out.push({ type: d.type, label: typeof d.label === "string" ? d.label : d.type, extensionId: extension.id });
    }
  }
  return out;
}

// The configurations of a launch.json text; entries without a type, request and name are left out,
// and a file that does not parse gives none.
export function launchConfigurations(text: string): LaunchConfiguration[] {
  let parsed: { configurations?: unknown } | null;
  try {
    parsed = parseJsonc(text) as { configurations?: unknown } | null;
  } catch {
    return [];
  }
  const list = parsed && Array.isArray(parsed.configurations) ? parsed.configurations : [];
  return list.filter(
    (c): c is LaunchConfiguration =>
      !!c && typeof c === "object" && typeof c.type === "string" && typeof c.request === "string" && typeof c.name === "string",
  );
}

export async function readLaunchConfigurations(): Promise<LaunchConfiguration[]> {
  const root = firstRoot();
  if (!root) return [];
  try {
    const file = await api.fs.fs_read_text<{ content: string }>({ path: `${root}/.vscode/launch.json` });
    return launchConfigurations(file.content);
  } catch {
    return [];
  }
}

// Without launch.json, the configurations the debuggers' extensions offer.
export async function providedConfigurations(): Promise<LaunchConfiguration[]> {
  const types = [...new Set(contributedDebuggers().map((d) => d.type))];
  if (!types.length) return [];
  await extHost.start("debugging");
  if (!extHost.current) return [];
  const root = firstRoot();
  const out: LaunchConfiguration[] = [];
  for (const type of types) {
    const list = await extHost.call("debug.provideConfigurations", [root ? fileUri(root) : null, type]).catch(() => null);
    if (Array.isArray(list)) out.push(...launchConfigurations(JSON.stringify({ configurations: list })));
  }
  return out;
}

export async function availableConfigurations(): Promise<LaunchConfiguration[]> {
  const own = await readLaunchConfigurations();
  return own.length ? own : providedConfigurations();
}

// ${workspaceFolder}, ${workspaceFolderBasename}, ${file} and ${env:NAME} in the configuration's texts.
export function substituteVariables<T>(value: T, vars: { root: string | null; file: string | null; env?: Record<string, string> }): T {
  const replace = (text: string) =>
    text.replace(/\$\{(workspaceFolder|workspaceRoot|workspaceFolderBasename|file|env:[A-Za-z_][A-Za-z0-9_]*)\}/g, (whole, name: string) => {
      if (name === "workspaceFolder" || name === "workspaceRoot") return vars.root ?? whole;
      if (name === "workspaceFolderBasename") return vars.root ? vars.root.replace(/\/+$/, "").split("/").pop()! : whole;
      if (name === "file") return vars.file ?? whole;
      return vars.env?.[name.slice(4)] ?? "";
    });
  const walk = (item: unknown): unknown => {
    if (typeof item === "string") return replace(item);
    if (Array.isArray(item)) return item.map(walk);
    if (item && typeof item === "object") return Object.fromEntries(Object.entries(item).map(([k, v]) => [k, walk(v)]));
    return item;
  };
  return walk(value) as T;
}

export const useDebug = create<{ sessions: Record<string, SessionView>; active: string | null; selectedFrame: number | null }>(() => ({
  sessions: {},
  active: null,
  selectedFrame: null,
}));

const sessions = new Map<string, DebugSession>();
let nextSession = 1;
let lastConfiguration: LaunchConfiguration | null = null;

export function activeDebugSession(): string | null {
  return useDebug.getState().active;
}

function activeSession(): DebugSession | null {
  const id = activeDebugSession();
  return id ? (sessions.get(id) ?? null) : null;
}

function reportState(): void {
  const view = useDebug.getState().active ? useDebug.getState().sessions[useDebug.getState().active!] : null;
  setDebugState(!view || view.state === "ended" ? "inactive" : view.state === "stopped" ? "paused" : "running");
}

function appendOutput(category: string, text: string): void {
  appendDebugConsole(
    text
      .replace(/\n$/, "")
      .split("\n")
      .map((line) => ({ category, text: line })),
  );
}

// One protocol message of a session's adapter.
export function debugMessage(sessionId: string, message: unknown): void {
  sessions.get(sessionId)?.receive(message);
}

// The adapter ended (or the host lost it): the session ends with it.
export function debugEnded(sessionId: string): void {
  sessions.get(sessionId)?.end();
}

// A new extension host has none of the old one's adapters: their sessions are over.
export function endAllSessions(): void {
  for (const session of [...sessions.values()]) session.end();
}

function forget(sessionId: string): void {
  if (!sessions.delete(sessionId)) return;
  extHost.notify("debug.sessionEnded", [sessionId]);
  extHost.notify("debug.stopAdapter", [sessionId]);
  useDebug.setState((s) => {
    const next = { ...s.sessions };
    delete next[sessionId];
    const active = s.active === sessionId ? (Object.keys(next)[0] ?? null) : s.active;
    return { sessions: next, active, selectedFrame: s.active === sessionId ? null : s.selectedFrame };
  });
  extHost.notify("debug.activeSession", [useDebug.getState().active]);
  reportState();
}

export async function startDebugging(configuration: LaunchConfiguration): Promise<string | null> {
  if (!contributedDebuggers().some((d) => d.type === configuration.type)) {
    throw new Error(`No installed extension debugs "${configuration.type}".`);
  }
  await extHost.start("debugging");
  if (!extHost.current) throw new Error("The extension host is not running.");
  await extHost.call("activate", [`onDebug`]).catch(() => {});
  await extHost.call("activate", [`onDebugResolve:${configuration.type}`]).catch(() => {});
  const root = firstRoot();
  const folder = root ? fileUri(root) : null;
  const editorPath = activeCodeEditor()?.getModel()?.uri.path ?? null;
  const substituted = substituteVariables(configuration, { root, file: editorPath });
  const resolved = (await extHost.call("debug.resolveConfiguration", [folder, substituted])) as LaunchConfiguration | null;
  // A provider that answers nothing has stopped the start (it may have said why).
  if (!resolved) return null;
  lastConfiguration = configuration;
  const id = `debug-${nextSession++}`;
  let revealed: string | null = null;
  const session = new DebugSession(id, String(resolved.name ?? configuration.name), resolved, {
    send: (message) => extHost.notify("debug.send", [id, message]),
    changed: (view) => {
      if (!sessions.has(id)) return;
      useDebug.setState((s) => ({ sessions: { ...s.sessions, [id]: view }, selectedFrame: view.state === "stopped" ? s.selectedFrame : null }));
      reportState();
      // The top frame's line opens once per stop.
      const top = view.state === "stopped" ? view.frames[0] : undefined;
      const key = top?.path ? `${top.id}:${top.path}:${top.line}` : null;
      if (key && key !== revealed) revealFrame(top!.path!, top!.line);
      revealed = key;
    },
    output: appendOutput,
    ended: () => forget(id),
  });
  sessions.set(id, session);
  useDebug.setState((s) => ({ sessions: { ...s.sessions, [id]: session.view }, active: id }));
  reportState();
  try {
    await extHost.call("debug.startAdapter", [id, resolved, folder]);
  } catch (error) {
    sessions.delete(id);
    useDebug.setState((s) => {
      const next = { ...s.sessions };
      delete next[id];
      return { sessions: next, active: s.active === id ? null : s.active };
    });
    reportState();
    throw error;
  }
  extHost.notify("debug.sessionStarted", [id, resolved]);
  extHost.notify("debug.activeSession", [id]);
  try {
    await session.start(linesBySource());
  } catch (error) {
    appendOutput("stderr", `${errorMessage(error)}\n`);
    await session.disconnect();
    throw error;
  }
  return id;
}

function revealFrame(path: string, line: number): void {
  try {
    openFile(path, { reveal: { line, column: 1 } });
  } catch {
    // A frame in a file that cannot be opened still shows in the call stack.
  }
}

export async function evaluateInDebugSession(expression: string): Promise<{ ok: boolean; text: string }> {
  const session = activeSession();
  if (!session) return { ok: false, text: "No debug session is running." };
  try {
    return { ok: true, text: await session.evaluate(expression) };
  } catch (error) {
    return { ok: false, text: errorMessage(error) || "The expression could not be evaluated." };
  }
}

export async function stopDebugging(sessionId: string | null = activeDebugSession()): Promise<void> {
  const session = sessionId ? sessions.get(sessionId) : undefined;
  if (session) await session.disconnect();
}

export async function stepSession(command: "continue" | "next" | "stepIn" | "stepOut"): Promise<void> {
  await activeSession()?.step(command);
}

export async function pauseSession(): Promise<void> {
  await activeSession()?.pause();
}

export async function selectFrame(frameId: number): Promise<void> {
  const session = activeSession();
  if (!session) return;
  useDebug.setState({ selectedFrame: frameId });
  const frame = session.view.frames.find((f) => f.id === frameId);
  if (frame?.path) revealFrame(frame.path, frame.line);
  await session.showFrame(frameId).catch(() => {});
}

export async function expandVariable(reference: number) {
  const session = activeSession();
  return session ? session.variables(reference) : [];
}

// Starting from the window's commands: the first configuration, or a choice when there are several.
async function startFirst(choose: boolean): Promise<void> {
  const configurations = await availableConfigurations();
  if (!configurations.length) {
    notify("info", "No launch configurations: add them to .vscode/launch.json in the folder.");
    return;
  }
  let chosen: LaunchConfiguration | null = configurations[0];
  if (choose && configurations.length > 1) {
    chosen = await pickInPalette(
      "Select the configuration to start",
      configurations.map((c) => ({ label: c.name, description: c.type, value: c })),
    );
  }
  if (!chosen) return;
  await startReporting(chosen);
}

export async function startReporting(configuration: LaunchConfiguration): Promise<boolean> {
  try {
    openToolPane("debugConsole", "Debug Console");
    return (await startDebugging(configuration)) !== null;
  } catch (error) {
    notify("error", `Could not start debugging: ${errorMessage(error)}`);
    return false;
  }
}

function toggleAtCursor(): void {
  const editor = activeCodeEditor();
  const model = editor?.getModel();
  const position = editor?.getPosition();
  if (!editor || !model || !position || model.uri.scheme !== "file") return;
  toggleBreakpoint(model.uri.path, position.lineNumber);
}

export const debugControllerOfExtensions: DebugController = {
  start: () => startFirst(false),
  stop: () => stopDebugging(),
  restart: async () => {
    const again = lastConfiguration;
    await stopDebugging();
    if (again) await startReporting(again);
  },
  continue: () => stepSession("continue"),
  pause: () => pauseSession(),
  stepOver: () => stepSession("next"),
  stepInto: () => stepSession("stepIn"),
  stepOut: () => stepSession("stepOut"),
  toggleBreakpoint: toggleAtCursor,
  removeAllBreakpoints: () => removeAllBreakpoints(),
  addFunctionBreakpoint: async () => {
    const name = await prompt("Add Function Breakpoint", "", "The function to stop in:");
    if (name) addFunctionBreakpoint(name);
  },
  toggleBreakpointsActivated: () => setAllEnabled(!useBreakpoints.getState().list.every((b) => b.enabled)),
  configure: async () => {
    const root = firstRoot();
    if (root) openFile(`${root}/.vscode/launch.json`);
  },
  addConfiguration: async () => {
    const root = firstRoot();
    if (root) openFile(`${root}/.vscode/launch.json`);
  },
  selectAndStart: () => startFirst(true),
};

// The host and running sessions follow every change of the breakpoints.
let lastBreakpoints = useBreakpoints.getState().list;
useBreakpoints.subscribe((state) => {
  const before = lastBreakpoints;
  lastBreakpoints = state.list;
  if (state.list === before) return;
  extHost.notify("debug.breakpoints", [breakpointRecords(state.list)]);
  const files = changedSources(before, state.list);
  if (!files.length) return;
  const lines = linesBySource(state.list);
  for (const session of sessions.values()) {
    if (session.view.state === "starting" || session.view.state === "ended") continue;
    for (const file of files) void session.setBreakpoints(file, lines.get(file) ?? []).catch(() => {});
  }
});

// The Run menu drives these sessions while an installed extension contributes a debugger; without
// one, its commands say where debuggers come from.
export function installDebugController(): void {
  let remove: (() => void) | null = null;
  const follow = () => {
    const wanted = contributedDebuggers().length > 0;
    if (wanted && !remove) remove = setDebugController(debugControllerOfExtensions);
    else if (!wanted && remove) {
      remove();
      remove = null;
    }
  };
  useInstalled.subscribe(follow);
  follow();
}
