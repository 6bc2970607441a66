// The language-server manager: which servers may run for the open folder, starting one when a file
// of its languages opens, the documents it is told about, its diagnostics and logs, and stopping.
// The code editor plugs in through `EditorHooks`, so this module never loads the editor itself.

import { api } from "../api";
import type { LspChannelEvent, LspServerEntry } from "../api/lsp_types";
import { Channel, errorMessage } from "../bridge";
import { getSetting, useSettingsStore } from "../settings/effective";
import { notify } from "../ui/notify";
import { isDisabled, serverExtensionId, useExtensions } from "../views/extensions/switched_off";
import { baseName, useWorkspace } from "../workspace/store";
import { LspConnection } from "./connection";
import {
  didOpenLanguageId,
  fileUri,
  incrementalChanges,
  pathInside,
  syncKind,
  toEditorRange,
  workspaceEditsByPath,
  uriToPath,
  wantsDidSave,
  type EditorRange,
  type LspDiagnostic,
} from "./convert";
import { clientCapabilities } from "./capabilities";
import { ChangeBatch } from "./change_batch";
import { lspTrace } from "./trace";
import { serverFailureNotice } from "./server_status";
import { afterPaint } from "../perf/after_paint";
import { setDocumentHooks } from "./document_hooks";
import {
  appendLog,
  clearServerDiagnostics,
  MANAGER_LOG,
  setFileDiagnostics,
  setServerState,
  useLsp,
} from "./store";

export const RESTRICTED_MESSAGE = "Restricted Mode: language servers start only in a trusted folder (Workspace: Manage Trust).";
export const SWITCHED_OFF_MESSAGE = "Disabled in Extensions.";
const SETTING_OFF_MESSAGE = "Language servers are turned off in the settings (Enable language servers).";

export interface EditorDocument {
  path: string;
  languageId: string;
  version: number;
  text: string;
}

// What a running server offers to the editor.
export interface ServerHandle {
  id: string;
  name: string;
  languages: string[];
  root: string;
  connection: LspConnection;
  capabilities: any;
}

export interface EditorHooks {
  // The documents open in the editor now.
  documents(): EditorDocument[];
  // Registers the editor features the server announced; answers their removal.
  featuresFor(server: ServerHandle): () => void;
  // Applies the edits by file; false when a file could not be changed.
  applyEdits(files: Map<string, { range: EditorRange; text: string }[]>): Promise<boolean>;
  // Turns the editor's own TypeScript and JavaScript features on or off.
  setBuiltinTypescript(enabled: boolean): void;
  // The language the editor will give a file of this name, told before its text is read.
  languageOf?(path: string): string | null;
}

interface Running {
  entry: LspServerEntry;
  root: string;
  connection: LspConnection;
  channel: Channel<LspChannelEvent>;
  session: number | null;
  capabilities: any;
  open: Set<string>;
  stopping: boolean;
  disposed: boolean;
  removeFeatures: () => void;
  // Edits waiting to be sent together (created with the first edit, once the sync kind is known).
  changes: ChangeBatch | null;
  // "initialized" went out: documents may be told from now on, before the server's answer is in.
  toldInitialized: boolean;
  // Documents edited before the answer told how the server wants edits: sent whole after it.
  changedEarly: Set<string>;
  // Documents told from their file's text before the editor held them: checked against the editor's
  // copy when it comes.
  toldFromFile: Map<string, EditorDocument>;
  // How the server's process ended, once the back end said so.
  exitText: string | null;
  // Set while a failed start waits for the process's end to say why.
  onExit?: (text: string) => void;
}

// How long a failed start waits for the server's exit to come: past that, the failure itself is told.
const EXIT_GRACE_MS = 1500;

let hooks: EditorHooks | null = null;
const running = new Map<string, Running>();
let context = { root: null as string | null, trust: "undecided" as string, generation: 0 };

const serverLog = (id: string) => (line: string) => appendLog(id, line);
const managerLog = (line: string) => appendLog(MANAGER_LOG, line);

export function setEditorHooks(next: EditorHooks): void {
  hooks = next;
  for (const doc of next.documents()) documentOpened(doc);
}

function inactiveReason(entry: LspServerEntry): { state: "missing" | "disabled" | "idle"; message?: string } {
  if (!entry.command) return { state: "missing", message: entry.installHint };
  if (getSetting<boolean>("lsp.enabled") === false) return { state: "disabled", message: SETTING_OFF_MESSAGE };
  if (context.trust !== "trusted") return { state: "disabled", message: RESTRICTED_MESSAGE };
  if (isDisabled(serverExtensionId(entry.id))) return { state: "disabled", message: SWITCHED_OFF_MESSAGE };
  return { state: "idle" };
}

function updateBuiltinTypescript(): void {
  const ts = useLsp.getState().servers.typescript?.state;
  hooks?.setBuiltinTypescript(!(ts === "starting" || ts === "running"));
}

// Lists the servers again for the current folder and trust; every connection stops first.
export async function refreshServers(): Promise<void> {
  const generation = ++context.generation;
  await stopAll();
  if (generation !== context.generation) return;
  let entries: LspServerEntry[];
  try {
    entries = await api.lsp.lsp_servers();
  } catch (error) {
    managerLog(`could not list language servers: ${errorMessage(error)}`);
    return;
  }
  if (generation !== context.generation) return;
  const servers: Record<string, any> = {};
  for (const entry of entries) servers[entry.id] = { entry, ...inactiveReason(entry) };
  useLsp.setState({ servers });
  updateBuiltinTypescript();
  for (const doc of hooks?.documents() ?? []) documentOpened(doc);
}

function belongs(entry: LspServerEntry, root: string, doc: EditorDocument): boolean {
  return entry.languages.includes(doc.languageId) && pathInside(doc.path, root);
}

export function documentOpened(doc: EditorDocument): void {
  readAhead.delete(doc.path);
  const root = context.root;
  if (!root) return;
  for (const server of Object.values(useLsp.getState().servers)) {
    if (!belongs(server.entry, root, doc)) continue;
    const live = running.get(server.entry.id);
    if (live && !live.disposed && live.toldInitialized) {
      replaceToldFromFile(live, doc);
      openIn(live, doc);
    } else if (server.state === "idle") void startServer(server.entry.id);
  }
}

// Files read for an editor about to hold them, by path.
const readAhead = new Map<string, EditorDocument>();
const READ_AHEAD_KEPT_MS = 5000;

// A file's text, read for an editor that does not hold it yet: its servers are told at once, since
// the editor's own set-up of a big file would hold the message back by as long as it takes.
export function documentRead(path: string, text: string): void {
  const root = context.root;
  const languageId = root && hooks?.languageOf?.(path);
  if (!root || !languageId) return;
  const doc = { path, languageId, version: 1, text };
  readAhead.set(path, doc);
  // An editor that never came (its pane closed at once) leaves nothing for servers started later.
  setTimeout(() => readAhead.get(path) === doc && readAhead.delete(path), READ_AHEAD_KEPT_MS);
  for (const live of running.values()) {
    if (!live.disposed && live.toldInitialized) openFromFile(live, doc);
  }
}

function openFromFile(live: Running, doc: EditorDocument): void {
  if (live.open.has(doc.path) || !belongs(live.entry, live.root, doc)) return;
  live.toldFromFile.set(doc.path, doc);
  openIn(live, doc);
}

// The editor's copy normally matches what the file said; when it does not (line ends made even, a
// language the editor chose otherwise) the server gets the editor's copy in its place.
function replaceToldFromFile(live: Running, doc: EditorDocument): void {
  const told = live.toldFromFile.get(doc.path);
  if (!told) return;
  live.toldFromFile.delete(doc.path);
  if (told.text === doc.text && told.languageId === doc.languageId && doc.version >= told.version) return;
  if (!live.open.delete(doc.path)) return;
  live.connection.notify("textDocument/didClose", { textDocument: { uri: fileUri(doc.path) } });
}

// A file starts to open in the editor while its text is still being read: a server of its language
// starts at once, so that its start-up runs beside the read and the editor's own set-up instead of
// after them. The document itself goes to the server once the editor holds it.
export function documentOpening(path: string): void {
  const root = context.root;
  const languageId = root && hooks?.languageOf?.(path);
  if (!root || !languageId) return;
  for (const server of Object.values(useLsp.getState().servers)) {
    if (server.state === "idle" && belongs(server.entry, root, { path, languageId, version: 0, text: "" })) void startServer(server.entry.id);
  }
}

function openIn(live: Running, doc: EditorDocument): void {
  if (live.open.has(doc.path) || !belongs(live.entry, live.root, doc)) return;
  live.open.add(doc.path);
  live.connection.notify("textDocument/didOpen", {
    textDocument: { uri: fileUri(doc.path), languageId: didOpenLanguageId(doc.languageId, doc.path), version: doc.version, text: doc.text },
  });
}

export function documentChanged(
  path: string,
  version: number,
  changes: { range: EditorRange; rangeLength: number; text: string }[],
  fullText: () => string,
): void {
  for (const live of running.values()) {
    if (!live.open.has(path)) continue;
    if (!live.capabilities) {
      live.changedEarly.add(path);
      continue;
    }
    const kind = syncKind(live.capabilities);
    if (kind !== 1 && kind !== 2) continue;
    live.changes ??= new ChangeBatch(
      kind,
      (p, v, contentChanges) => live.connection.notify("textDocument/didChange", { textDocument: { uri: fileUri(p), version: v }, contentChanges }),
      afterPaint,
    );
    live.changes.add(path, version, kind === 2 ? incrementalChanges(changes) : [], fullText);
  }
}

export function documentSaved(path: string, text: string): void {
  for (const live of running.values()) {
    if (!live.open.has(path) || !wantsDidSave(live.capabilities)) continue;
    const includeText = typeof live.capabilities?.textDocumentSync?.save === "object" && !!live.capabilities.textDocumentSync.save.includeText;
    live.connection.notify("textDocument/didSave", { textDocument: { uri: fileUri(path) }, ...(includeText ? { text } : {}) });
  }
}

export function documentClosed(path: string): void {
  readAhead.delete(path);
  for (const live of running.values()) {
    live.toldFromFile.delete(path);
    if (!live.open.delete(path)) continue;
    live.connection.notify("textDocument/didClose", { textDocument: { uri: fileUri(path) } });
  }
}

function capabilityNames(capabilities: any): string[] {
  return Object.keys(capabilities ?? {}).filter((k) => capabilities[k] !== false && capabilities[k] !== null);
}

function installHandlers(live: Running): void {
  const { connection, entry, root } = live;
  const log = serverLog(entry.id);
  connection.onRequest("workspace/configuration", (params) => (params?.items ?? []).map(() => null));
  connection.onRequest("workspace/workspaceFolders", () => [{ uri: fileUri(root), name: baseName(root) }]);
  connection.onRequest("client/registerCapability", () => null);
  connection.onRequest("client/unregisterCapability", () => null);
  connection.onRequest("window/workDoneProgress/create", () => null);
  connection.onRequest("window/showMessageRequest", (params) => {
    log(String(params?.message ?? ""));
    return null;
  });
  connection.onRequest("workspace/applyEdit", (params) => applyWorkspaceEdit(live, params?.edit));
  connection.onNotification("textDocument/publishDiagnostics", (params) => {
    const path = uriToPath(String(params?.uri ?? ""));
    if (!path || !pathInside(path, root)) return;
    const diagnostics: LspDiagnostic[] = Array.isArray(params?.diagnostics) ? params.diagnostics : [];
    setFileDiagnostics({ serverId: entry.id, serverName: entry.name, path, diagnostics });
    lspTrace("diagnostics stored");
  });
  connection.onNotification("window/logMessage", (params) => log(String(params?.message ?? "")));
  connection.onNotification("window/showMessage", (params) => {
    const message = String(params?.message ?? "");
    log(message);
    if (params?.type === 1) notify("error", `${entry.name}: ${message}`);
    if (params?.type === 2) notify("warning", `${entry.name}: ${message}`);
  });
  connection.onNotification("$/progress", () => {});
}

async function applyWorkspaceEdit(live: Running, edit: unknown): Promise<{ applied: boolean }> {
  const parsed = workspaceEditsByPath(edit, live.root);
  if (!parsed || !hooks) return { applied: false };
  if (parsed.skippedOperations > 0) {
    notify("warning", `${live.entry.name}: ${parsed.skippedOperations} file create/rename/delete operation(s) were skipped.`);
  }
  const files = new Map<string, { range: EditorRange; text: string }[]>();
  for (const [path, edits] of parsed.files) files.set(path, edits.map((e) => ({ range: toEditorRange(e.range), text: e.newText })));
  return { applied: await hooks.applyEdits(files) };
}

export async function startServer(id: string): Promise<void> {
  const server = useLsp.getState().servers[id];
  const root = context.root;
  if (!server || !root || running.has(id)) return;
  const entry = server.entry;
  const started = Date.now();
  setServerState(id, { state: "starting", message: undefined });
  updateBuiltinTypescript();
  const held: LspChannelEvent[] = [];
  const live: Running = {
    entry,
    root,
    connection: new LspConnection({
      send: (text) => {
        if (live.session === null) return Promise.reject(new Error("server not started"));
        return api.lsp.lsp_send({ session: live.session, message: text });
      },
      sendMany: (texts, order) => {
        if (live.session === null) return Promise.reject(new Error("server not started"));
        return api.lsp.lsp_send_batch({ session: live.session, messages: texts, order });
      },
      log: serverLog(id),
      trace: () => getSetting<boolean>("lsp.trace") === true,
      beforeSend: () => live.changes?.flush(),
    }),
    channel: new Channel<LspChannelEvent>((event) => (live.session === null && !live.onExit ? held.push(event) : onEvent(live, event))),
    session: null,
    capabilities: null,
    open: new Set(),
    stopping: false,
    disposed: false,
    removeFeatures: () => {},
    changes: null,
    toldInitialized: false,
    changedEarly: new Set(),
    toldFromFile: new Map(),
    exitText: null,
  };
  running.set(id, live);
  installHandlers(live);
  lspTrace(`start ${id}`);
  try {
    // The initialize request and "initialized" go with the start, so the server starts up while the
    // page is still busy (drawing the file just opened) and takes in the start's answer late. The back
    // end holds what follows the request until the server has answered it, as the protocol asks; the
    // open documents follow in the first send after the answer, and the server reads them the moment
    // it has answered.
    const asked = live.connection.firstRequest(
      "initialize",
      {
        processId: null,
        clientInfo: { name: "ZOLTMIRVA" },
        rootUri: fileUri(root),
        rootPath: root,
        workspaceFolders: [{ uri: fileUri(root), name: baseName(root) }],
        capabilities: clientCapabilities(),
        initializationOptions: {},
      },
      { timeoutMs: 60_000 },
    );
    // Failed with the connection when the start fails; that failure is reported below.
    asked.answer.catch(() => {});
    const first = [asked.text, live.connection.firstNotification("initialized", {})];
    const answer = await api.lsp.lsp_start({ serverId: id, root, onEvent: live.channel, first });
    live.session = answer.session;
    lspTrace("started");
    live.connection.markStarted();
    appendLog(id, `[zolt] started ${answer.command}`);
    for (const event of held.splice(0)) onEvent(live, event);
    if (live.disposed) return;
    live.toldInitialized = true;
    for (const doc of hooks?.documents() ?? []) openIn(live, doc);
    for (const doc of readAhead.values()) openFromFile(live, doc);
    const init: any = await asked.answer;
    if (live.disposed) return;
    live.capabilities = init?.capabilities ?? {};
    setServerState(id, {
      state: "running",
      startupMs: Date.now() - started,
      serverInfo: init?.serverInfo,
      capabilities: capabilityNames(live.capabilities),
    });
    updateBuiltinTypescript();
    sendEarlyChanges(live);
    live.removeFeatures = hooks?.featuresFor({ id, name: entry.name, languages: entry.languages, root, connection: live.connection, capabilities: live.capabilities }) ?? (() => {});
  } catch (error) {
    if (live.disposed) return;
    const message = errorMessage(error);
    // A server that ends during start-up also fails what was being sent to it (the start's first
    // messages, or a document: "session not found"). What it wrote and how it ended say more: they
    // may have come already (held while the start was unanswered) or come a moment later.
    for (const event of held.splice(0)) {
      if (event.event === "log") appendLog(id, event.data);
      else if (event.event === "exit") live.exitText = exitText(event.code);
    }
    if (live.exitText === null) {
      const settle = (text: string) => {
        clearTimeout(timer);
        live.onExit = undefined;
        if (live.disposed) return;
        serverFailed(id, text);
        dispose(live);
      };
      const timer = setTimeout(() => settle(message), EXIT_GRACE_MS);
      live.onExit = settle;
      return;
    }
    serverFailed(id, live.exitText ?? message);
    dispose(live);
  }
}

const exitText = (code: number | null | undefined) => (code === null || code === undefined ? "exited" : `exited with code ${code}`);

// A failed server is said once, with its state, so that the missing completion and diagnostics have a
// reason the user can see.
function serverFailed(id: string, message: string): void {
  const server = useLsp.getState().servers[id];
  if (!server) return;
  const wasRunning = server.state === "running";
  setServerState(id, { state: "failed", message });
  notify("error", serverFailureNotice(server.entry.name, wasRunning, message));
}

// Documents edited while the server's answer was on its way go whole, in the form any sync kind takes.
function sendEarlyChanges(live: Running): void {
  const kind = syncKind(live.capabilities);
  const early = [...live.changedEarly];
  live.changedEarly.clear();
  if (kind !== 1 && kind !== 2) return;
  for (const doc of hooks?.documents() ?? []) {
    if (!early.includes(doc.path) || !live.open.has(doc.path)) continue;
    live.connection.notify("textDocument/didChange", { textDocument: { uri: fileUri(doc.path), version: doc.version }, contentChanges: [{ text: doc.text }] });
  }
}

function onEvent(live: Running, event: LspChannelEvent): void {
  if (event.event === "message") live.connection.receive(event.data);
  else if (event.event === "log") appendLog(live.entry.id, event.data);
  else if (event.event === "exit") {
    const text = exitText(event.code);
    live.exitText = text;
    live.connection.close("language server exited");
    if (live.onExit) {
      live.onExit(text);
      return;
    }
    if (!live.stopping && !live.disposed) serverFailed(live.entry.id, text);
    dispose(live, false);
  }
}

// Markers removed, connection closed, session stopped.
function dispose(live: Running, stopSession = true): void {
  if (live.disposed) return;
  live.disposed = true;
  live.changes?.clear();
  live.removeFeatures();
  clearServerDiagnostics(live.entry.id);
  live.connection.close("connection closed");
  live.channel.close();
  if (running.get(live.entry.id) === live) running.delete(live.entry.id);
  if (stopSession && live.session !== null) void api.lsp.lsp_stop({ session: live.session }).catch(() => {});
  updateBuiltinTypescript();
}

export async function stopServer(id: string, nextState: "stopped" | "disabled" = "stopped", message?: string): Promise<void> {
  const live = running.get(id);
  if (live && !live.disposed) {
    live.stopping = true;
    if (live.capabilities) {
      await live.connection.request("shutdown", null, { timeoutMs: 3000 }).catch(() => {});
      live.connection.notify("exit");
    }
    dispose(live);
  }
  if (useLsp.getState().servers[id]) setServerState(id, { state: nextState, message });
  updateBuiltinTypescript();
}

async function stopAll(): Promise<void> {
  await Promise.all([...running.keys()].map((id) => stopServer(id)));
}

// Stops and starts one server again, when it may run.
export async function restartServer(id: string): Promise<void> {
  await stopServer(id);
  const server = useLsp.getState().servers[id];
  if (!server) return;
  const reason = inactiveReason(server.entry);
  setServerState(id, { state: reason.state, message: reason.message });
  if (reason.state === "idle") {
    const docs = (hooks?.documents() ?? []).filter((d) => context.root && belongs(server.entry, context.root, d));
    if (docs.length > 0) await startServer(id);
  }
}

// Follows the switches in Extensions: off stops the server, on makes it idle and starts it for the
// documents already open.
function followSwitches(): void {
  for (const server of Object.values(useLsp.getState().servers)) {
    const off = isDisabled(serverExtensionId(server.entry.id));
    if (off && server.state !== "disabled") void stopServer(server.entry.id, "disabled", SWITCHED_OFF_MESSAGE);
    if (!off && server.state === "disabled" && server.message === SWITCHED_OFF_MESSAGE) void restartServer(server.entry.id);
  }
}

// Started once: follows the first root and its trust, the setting and the switches in Extensions.
let watching = false;
export function startLspManager(): void {
  if (watching) return;
  watching = true;
  const sync = () => {
    const { roots, trust } = useWorkspace.getState();
    const root = roots[0] ?? null;
    if (root === context.root && trust === context.trust) return;
    context = { ...context, root, trust };
    void refreshServers();
  };
  useWorkspace.subscribe(sync);
  let enabled = getSetting<boolean>("lsp.enabled");
  useSettingsStore.subscribe(() => {
    const next = getSetting<boolean>("lsp.enabled");
    if (next === enabled) return;
    enabled = next;
    void refreshServers();
  });
  useExtensions.subscribe(followSwitches);
  sync();
}

// For the trust banner: the folder's servers start afresh after a trust decision.
export function resetLanguageServers(): void {
  void refreshServers();
}

// The file opener reaches the manager through these, so that it does not load the manager's code.
setDocumentHooks({ opening: documentOpening, read: documentRead });
