'use strict';
// The extension host: a Node.js program the workbench starts to run editor extensions. It connects
// back to the workbench on the loopback port it was given, proves itself with the one-time token,
// then exchanges Content-Length framed JSON messages (the envelope below) with the interface.
//
// Envelope: request {t:"q", id, m, a}, response {t:"r", id, v} or {t:"r", id, e}, notification
// {t:"n", m, a}, cancellation {t:"c", id}.

const net = require('net');
const path = require('path');
const fs = require('fs');
const Module = require('module');
const crypto = require('crypto');

// Extensions built for browsers read `navigator`, which Node.js before 21 does not have.
if (typeof globalThis.navigator === 'undefined') {
  Object.defineProperty(globalThis, 'navigator', {
    configurable: true,
    writable: true,
    value: {
      userAgent: `ZOLTMIRVA Node.js/${process.version}`,
      get language() {
        return (host.init && host.init.language) || 'en-US';
      },
      get languages() {
        return [this.language];
      },
      platform: process.platform === 'darwin' ? 'MacIntel' : process.platform === 'win32' ? 'Win32' : 'Linux x86_64',
      hardwareConcurrency: require('os').cpus().length || 1,
      onLine: true,
    },
  });
}

const port = Number(process.env.ZOLT_EXTHOST_PORT);
const token = process.env.ZOLT_EXTHOST_TOKEN || '';
// Extensions run in this process: they must not see the token, nor hand it to their children.
delete process.env.ZOLT_EXTHOST_TOKEN;
delete process.env.ZOLT_EXTHOST_PORT;

// ---------------------------------------------------------------- framing and envelope

let socket = null;
let pending = Buffer.alloc(0);
let nextId = 1;
const waiting = new Map(); // request id -> {resolve, reject}
const requestHandlers = new Map(); // method -> async (...args) => value
const notificationHandlers = new Map(); // method -> (...args) => void
const runningRequests = new Map(); // request id -> CancellationTokenSource

function writeFrame(value) {
  if (!socket || socket.destroyed) return;
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  socket.write(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'ascii'), body]));
}

function notify(method, ...args) {
  writeFrame({ t: 'n', m: method, a: args.map(jsonSafe) });
}

function request(method, ...args) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    writeFrame({ t: 'q', id, m: method, a: args.map(jsonSafe) });
  });
}

function jsonSafe(value) {
  if (value === undefined) return null;
  if (value instanceof Uri) return value.toJSON();
  return value;
}

function errorRecord(error) {
  const record = {
    message: error && error.message !== undefined ? String(error.message) : String(error),
    name: (error && error.name) || 'Error',
    stack: (error && error.stack) || '',
  };
  if (error && typeof error.code === 'string') record.code = error.code;
  return record;
}

async function handleRequest(envelope) {
  const handler = requestHandlers.get(envelope.m);
  if (!handler) {
    writeFrame({ t: 'r', id: envelope.id, e: { message: `Unknown method: ${envelope.m}`, name: 'UnknownMethod', stack: '' } });
    return;
  }
  // Each request carries a cancellation token ({t:"c"} cancels it), given to handlers as `this.token`.
  const cancellation = new CancellationTokenSource();
  runningRequests.set(envelope.id, cancellation);
  try {
    const value = await handler.apply({ token: cancellation.token }, Array.isArray(envelope.a) ? envelope.a : []);
    writeFrame({ t: 'r', id: envelope.id, v: value === undefined ? null : jsonSafe(value) });
  } catch (error) {
    writeFrame({ t: 'r', id: envelope.id, e: errorRecord(error) });
  } finally {
    runningRequests.delete(envelope.id);
    cancellation.dispose();
  }
}

function dispatch(text) {
  let envelope;
  try {
    envelope = JSON.parse(text);
  } catch {
    log('warn', 'the host received a message that is not JSON');
    return;
  }
  if (!envelope || typeof envelope !== 'object') return;
  if (envelope.t === 'q') {
    handleRequest(envelope);
  } else if (envelope.t === 'r') {
    const entry = waiting.get(envelope.id);
    if (!entry) return;
    waiting.delete(envelope.id);
    if (envelope.e) {
      const error = new Error(envelope.e.message);
      error.name = envelope.e.name || 'Error';
      entry.reject(error);
    } else {
      entry.resolve(envelope.v === null ? undefined : envelope.v);
    }
  } else if (envelope.t === 'n') {
    const handler = notificationHandlers.get(envelope.m);
    if (!handler) return;
    try {
      handler(...(Array.isArray(envelope.a) ? envelope.a : []));
    } catch (error) {
      log('error', `${envelope.m}: ${error && error.message}`);
    }
  } else if (envelope.t === 'c') {
    const running = runningRequests.get(envelope.id);
    if (running) running.cancel();
  }
}

function readFrames() {
  while (true) {
    const headerEnd = pending.indexOf('\r\n\r\n');
    if (headerEnd < 0) return;
    const header = pending.subarray(0, headerEnd).toString('ascii');
    const match = /content-length:\s*(\d+)/i.exec(header);
    if (!match) {
      pending = pending.subarray(headerEnd + 4);
      continue;
    }
    const length = Number(match[1]);
    if (pending.length < headerEnd + 4 + length) return;
    const body = pending.subarray(headerEnd + 4, headerEnd + 4 + length).toString('utf8');
    pending = pending.subarray(headerEnd + 4 + length);
    dispatch(body);
  }
}

function log(level, text) {
  notify('log', level, text);
}

// ---------------------------------------------------------------- small API types

class Disposable {
  constructor(callOnDispose) {
    this._callOnDispose = callOnDispose;
  }
  static from(...items) {
    return new Disposable(() => items.forEach((item) => item && item.dispose && item.dispose()));
  }
  dispose() {
    if (this._callOnDispose) {
      const call = this._callOnDispose;
      this._callOnDispose = undefined;
      call();
    }
  }
}

class EventEmitter {
  constructor() {
    this._listeners = new Set();
    this.event = (listener, thisArg, disposables) => {
      const entry = thisArg ? listener.bind(thisArg) : listener;
      this._listeners.add(entry);
      const disposable = new Disposable(() => this._listeners.delete(entry));
      if (Array.isArray(disposables)) disposables.push(disposable);
      return disposable;
    };
  }
  fire(value) {
    for (const listener of [...this._listeners]) {
      try {
        listener(value);
      } catch (error) {
        log('error', `an event listener failed: ${error && error.message}`);
      }
    }
  }
  dispose() {
    this._listeners.clear();
  }
}

class Uri {
  constructor(scheme, authority, uriPath, query, fragment) {
    this.scheme = scheme;
    this.authority = authority || '';
    this.path = uriPath || '';
    this.query = query || '';
    this.fragment = fragment || '';
  }
  static file(fsPath) {
    return new Uri('file', '', fsPath.startsWith('/') ? fsPath : `/${fsPath}`);
  }
  static parse(text) {
    const match = /^([a-zA-Z][\w+.-]*):(?:\/\/([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?$/.exec(text);
    if (!match) throw new Error(`not a URI: ${text}`);
    return new Uri(match[1], match[2], decodeURIComponent(match[3]), match[4], match[5]);
  }
  static joinPath(base, ...parts) {
    return base.with({ path: path.posix.join(base.path, ...parts) });
  }
  get fsPath() {
    return this.path;
  }
  with(change) {
    return new Uri(
      change.scheme ?? this.scheme,
      change.authority ?? this.authority,
      change.path ?? this.path,
      change.query ?? this.query,
      change.fragment ?? this.fragment,
    );
  }
  toString() {
    const encoded = this.path
      .split('/')
      .map((segment) => encodeURIComponent(segment))
      .join('/');
    let text = `${this.scheme}://${this.authority}${encoded}`;
    if (this.query) text += `?${this.query}`;
    if (this.fragment) text += `#${this.fragment}`;
    return text;
  }
  toJSON() {
    return { scheme: this.scheme, authority: this.authority, path: this.path, query: this.query, fragment: this.fragment };
  }
}

// A path a webview page can load: the pages server answers absolute paths beneath the page's own
// address, for files inside the page's admitted folders.
// A file's address inside a webview page: its path on the page's own server, with the query and
// fragment an extension adds (media-preview's "?version=…" against stale caches), which the server
// does not read. A changed copy stays such an address.
class WebviewResourceUri extends Uri {
  with(change) {
    return new WebviewResourceUri('', '', change.path ?? this.path, change.query ?? this.query, change.fragment ?? this.fragment);
  }
  toString() {
    const path = this.path
      .split('/')
      .map((segment) => encodeURIComponent(segment))
      .join('/');
    return `${path}${this.query ? `?${this.query}` : ''}${this.fragment ? `#${this.fragment}` : ''}`;
  }
}

class ThemeIcon {
  constructor(id, color) {
    this.id = id;
    this.color = color;
  }
}
ThemeIcon.File = new ThemeIcon('file');
ThemeIcon.Folder = new ThemeIcon('folder');

class MarkdownString {
  constructor(value, supportThemeIcons) {
    this.value = value || '';
    this.supportThemeIcons = !!supportThemeIcons;
  }
  appendText(text) {
    this.value += String(text).replace(/[\\`*_{}[\]()#+\-.!]/g, '\\$&');
    return this;
  }
  appendMarkdown(text) {
    this.value += String(text);
    return this;
  }
}

class TreeItem {
  constructor(labelOrUri, collapsibleState) {
    if (labelOrUri instanceof Uri) this.resourceUri = labelOrUri;
    else this.label = labelOrUri;
    this.collapsibleState = collapsibleState || 0;
  }
}

class CancellationTokenSource {
  constructor() {
    const changed = new EventEmitter();
    let cancelled = false;
    this.token = {
      get isCancellationRequested() {
        return cancelled;
      },
      // A listener added after the cancellation still hears of it, as it would have a moment earlier.
      onCancellationRequested: (listener, thisArg, disposables) => {
        if (!cancelled) return changed.event(listener, thisArg, disposables);
        const timer = setTimeout(() => listener.call(thisArg));
        return new Disposable(() => clearTimeout(timer));
      },
    };
    this.cancel = () => {
      if (cancelled) return;
      cancelled = true;
      changed.fire();
    };
    this.dispose = () => changed.dispose();
  }
}

// ---------------------------------------------------------------- host state

const host = {
  init: null,
  config: { user: {}, workspace: {} },
  extensions: new Map(), // lower-cased id -> record
  commands: new Map(), // command id -> {callback, thisArg, extensionId}
  panels: new Map(), // webview handle -> panel internals
  trees: new Map(), // view id -> tree internals
  commandRefs: new Map(), // ref -> {id, args}: commands of tree items, run by reference
  viewProviders: new Map(), // view id -> {provider, ext}
  customEditors: new Map(), // view type -> {provider, ext}
  panelSerializers: new Map(), // view type -> {serializer, ext}
  contexts: new Map(), // lower-cased id -> context internals (secrets events)
};

function statusRecord(ext) {
  const record = { id: ext.id, state: ext.state, activationEvents: ext.activationEvents };
  if (ext.error) record.error = ext.error;
  if (ext.activationTimeMs !== undefined) record.activationTimeMs = ext.activationTimeMs;
  return record;
}

function statuses() {
  return [...host.extensions.values()].map(statusRecord);
}

function sendStatuses() {
  notify('extensions.status', statuses());
}

function addExtension(entry) {
  if (!entry || typeof entry.id !== 'string' || typeof entry.dir !== 'string') return;
  const key = entry.id.toLowerCase();
  if (host.extensions.has(key)) return;
  const manifest = entry.manifest && typeof entry.manifest === 'object' ? entry.manifest : {};
  const activationEvents = Array.isArray(manifest.activationEvents) ? manifest.activationEvents.map(String) : [];
  const contributed = manifest.contributes && Array.isArray(manifest.contributes.commands) ? manifest.contributes.commands : [];
  // Contributed commands, views and custom editors activate their extension as they do elsewhere,
  // without being listed.
  const implied = (event) => {
    if (!activationEvents.includes(event)) activationEvents.push(event);
  };
  for (const command of contributed) {
    if (command && typeof command.command === 'string') implied(`onCommand:${command.command}`);
  }
  const contributes = manifest.contributes && typeof manifest.contributes === 'object' ? manifest.contributes : {};
  for (const views of Object.values(contributes.views && typeof contributes.views === 'object' ? contributes.views : {})) {
    for (const view of Array.isArray(views) ? views : []) if (view && typeof view.id === 'string') implied(`onView:${view.id}`);
  }
  for (const editor of Array.isArray(contributes.customEditors) ? contributes.customEditors : []) {
    if (editor && typeof editor.viewType === 'string') implied(`onCustomEditor:${editor.viewType}`);
  }
  host.extensions.set(key, {
    id: entry.id,
    dir: path.resolve(entry.dir),
    manifest,
    activationEvents,
    state: typeof manifest.main === 'string' ? 'inactive' : 'inactive',
    error: undefined,
    activationTimeMs: undefined,
    module: undefined,
    activation: undefined,
  });
}

// The extension whose folder holds `filename`, so that each extension's `require('vscode')` gets an
// API bound to its own id.
function extensionOfFile(filename) {
  let best = null;
  if (!filename) return null;
  for (const ext of host.extensions.values()) {
    if ((filename === ext.dir || filename.startsWith(ext.dir + path.sep)) && (!best || ext.dir.length > best.dir.length)) {
      best = ext;
    }
  }
  return best;
}

function activateExtension(ext) {
  if (ext.activation) return ext.activation;
  if (typeof ext.manifest.main !== 'string') {
    ext.state = 'active';
    ext.activation = Promise.resolve();
    return ext.activation;
  }
  ext.state = 'activating';
  sendStatuses();
  const started = Date.now();
  ext.activation = (async () => {
    try {
      const mainPath = path.resolve(ext.dir, ext.manifest.main);
      if (mainPath !== ext.dir && !mainPath.startsWith(ext.dir + path.sep)) {
        throw new Error(`the main entry ${ext.manifest.main} lies outside the extension's folder`);
      }
      ext.module = require(mainPath);
      if (ext.module && typeof ext.module.activate === 'function') {
        ext.exports = await ext.module.activate(contextFor(ext));
      }
      ext.state = 'active';
      ext.activationTimeMs = Date.now() - started;
    } catch (error) {
      ext.state = 'failed';
      ext.error = (error && error.message) || String(error);
      log('error', `Activating ${ext.id} failed: ${ext.error}`);
    }
    sendStatuses();
  })();
  return ext.activation;
}

// A bare "onLanguage" stands for every language.
function matchesEvent(ext, event) {
  if (ext.activationEvents.includes(event)) return true;
  return event.startsWith('onLanguage:') && ext.activationEvents.includes('onLanguage');
}

async function activateByEvent(event) {
  const matching = [...host.extensions.values()].filter((ext) => matchesEvent(ext, event));
  await Promise.all(matching.map(activateExtension));
}

function activateAtStartup() {
  for (const ext of host.extensions.values()) {
    if (matchesEvent(ext, '*') || matchesEvent(ext, 'onStartupFinished')) activateExtension(ext);
  }
}

if (typeof globalThis.Worker === 'undefined') {
  const { Worker } = require('./web_worker.cjs').install({ allowedScript: (file) => !!extensionOfFile(file), log });
  globalThis.Worker = Worker;
}

// ---------------------------------------------------------------- configuration

const configChanged = new EventEmitter();

const configuration = require('./configuration.cjs');

// The settings layers, lowest first: what installed extensions declare, the user's, the folder's.
function configLayers() {
  return [configuration.contributedDefaults(host.extensions.values()), host.config.user || {}, host.config.workspace || {}];
}

function mergedConfig() {
  const [defaults, user, workspace] = configLayers();
  return { ...defaults, ...user, ...workspace };
}

// VS Code's targets: true or 1 the user's settings, false, 2 or 3 the folder's; none given writes
// the folder's value when it has one, else the user's.
function configTarget(target, key) {
  if (target === true || target === 1) return 1;
  if (target === false || target === 2 || target === 3) return 2;
  return host.config.workspace && key in host.config.workspace ? 2 : 1;
}

function configurationSection(section, scope) {
  return configuration.configurationFor({
    layers: configLayers,
    section,
    scope,
    update: (key, value, target, language) =>
      request('workspace.updateConfiguration', key, value === undefined ? null : value, configTarget(target, key), language),
  });
}

// The keys whose value differs between two settings objects.
function changedConfigKeys(before, after) {
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  return [...keys].filter((key) => JSON.stringify(before[key]) !== JSON.stringify(after[key]));
}

function applyConfig(config) {
  const before = mergedConfig();
  host.config = { user: config.user || {}, workspace: config.workspace || {} };
  const changed = changedConfigKeys(before, mergedConfig());
  if (!changed.length) return;
  configChanged.fire({
    affectsConfiguration: (section) =>
      changed.some((key) => key === section || key.startsWith(`${section}.`) || String(section).startsWith(`${key}.`)),
  });
}

// ---------------------------------------------------------------- the vscode module, per extension

function contextFor(ext) {
  const key = ext.id.toLowerCase();
  let internals = host.contexts.get(key);
  if (!internals) {
    internals = { secretsChanged: new EventEmitter() };
    host.contexts.set(key, internals);
  }
  const storage = path.join((host.init && host.init.dataDir) || process.cwd(), 'globalStorage', key);
  const memento = () => {
    const values = new Map();
    return {
      get: (name, fallback) => (values.has(name) ? values.get(name) : fallback),
      update: async (name, value) => void values.set(name, value),
      keys: () => [...values.keys()],
    };
  };
  return {
    subscriptions: [],
    extensionPath: ext.dir,
    extensionUri: Uri.file(ext.dir),
    globalStoragePath: storage,
    globalStorageUri: Uri.file(storage),
    globalState: Object.assign(memento(), { setKeysForSync: () => {} }),
    workspaceState: memento(),
    storageUri: undefined,
    storagePath: undefined,
    logUri: Uri.file(path.join(storage, 'logs')),
    logPath: path.join(storage, 'logs'),
    environmentVariableCollection: environmentVariables(),
    extension: extensionRecord(ext),
    extensionMode: moreTypes.enums.ExtensionMode.Production,
    asAbsolutePath: (relative) => path.join(ext.dir, relative),
    // The extension id is the host's own record of who is asking; an extension cannot name another.
    secrets: {
      get: (secretKey) => request('secrets.get', ext.id, String(secretKey)),
      store: (secretKey, value) => request('secrets.store', ext.id, String(secretKey), String(value)).then(() => undefined),
      delete: (secretKey) => request('secrets.delete', ext.id, String(secretKey)).then(() => undefined),
      onDidChange: internals.secretsChanged.event,
    },
  };
}

// What `context.extension` and `extensions.getExtension` describe: the manifest as localised for
// the display language, as the extension would read its own strings.
function extensionRecord(ext) {
  const language = (host.init && host.init.language) || 'en';
  if (!ext.localizedManifest) ext.localizedManifest = l10n.localizedManifest(ext.dir, ext.manifest, language);
  return {
    id: ext.id,
    extensionPath: ext.dir,
    extensionUri: Uri.file(ext.dir),
    packageJSON: ext.localizedManifest,
    extensionKind: moreTypes.enums.ExtensionKind.Workspace,
    get isActive() {
      return ext.state === 'active';
    },
    get exports() {
      return ext.exports;
    },
    activate: () => activateExtension(ext).then(() => ext.exports),
  };
}

// Terminal environment changes an extension asks for; this program's terminals do not take them, so
// the collection keeps them for the extension to read back and applies none.
function environmentVariables() {
  const values = new Map();
  const collection = {
    persistent: true,
    description: undefined,
    replace: (variable, value, options) => void values.set(variable, { value, type: 1, options: options || {} }),
    append: (variable, value, options) => void values.set(variable, { value, type: 2, options: options || {} }),
    prepend: (variable, value, options) => void values.set(variable, { value, type: 3, options: options || {} }),
    get: (variable) => values.get(variable),
    forEach: (callback, thisArg) => values.forEach((mutator, variable) => callback.call(thisArg, variable, mutator, collection)),
    delete: (variable) => void values.delete(variable),
    clear: () => values.clear(),
    getScoped: () => collection,
    [Symbol.iterator]: () => values.entries(),
  };
  return collection;
}

const extensionsChanged = new EventEmitter();

let outputCounter = 0;
const logLevelNeverChanges = new EventEmitter();

// Output appends wait here and leave together at most every 100 ms, so an extension that writes line
// by line does not cost one message per line. Runs of appends to one channel are joined.
const OUTPUT_BATCH_MS = 100;
const outputQueue = []; // [{id, text}] in the order written
let outputTimer = null;

function queueOutput(id, text) {
  const last = outputQueue[outputQueue.length - 1];
  if (last && last.id === id) last.text += text;
  else outputQueue.push({ id, text });
  if (!outputTimer) outputTimer = setTimeout(flushOutput, OUTPUT_BATCH_MS);
}

function flushOutput() {
  if (outputTimer) clearTimeout(outputTimer);
  outputTimer = null;
  for (const { id, text } of outputQueue.splice(0)) notify('window.output.append', id, text);
}

// Documents, editors, diagnostics and workspace edits live in modules of their own beside this file.
const types = require('./types.cjs');
const docs = require('./documents.cjs').install({ request, notify, requestHandlers, notificationHandlers, log, Uri, EventEmitter, Disposable, CancellationTokenSource });
const diagnostics = require('./diagnostics.cjs').install({ request, notify, log, Uri, EventEmitter, Disposable, docs });
const textEditors = require('./editors.cjs').install({ request, notify, notificationHandlers, log, EventEmitter, docs });
const moreTypes = require('./more_types.cjs');
const l10n = require('./l10n.cjs');
const envExtras = require('./env_extras.cjs').install({ EventEmitter, enums: moreTypes.enums, log });
const featuresOff = require('./features_off.cjs').install({ EventEmitter, Disposable, enums: moreTypes.enums });
const tabGroups = require('./tab_groups.cjs').install({ EventEmitter, TabInputText: moreTypes.classes.TabInputText, editorsApi: textEditors.windowApi(null) });
const workspaceFolders = () => {
  const record = host.init && host.init.workspace;
  if (!record || !Array.isArray(record.folders)) return [];
  return record.folders.map((folder) => ({ uri: Uri.parse(folder.uri), name: folder.name, index: folder.index }));
};
const workspaceFiles = require('./workspace_files.cjs').install({ Uri, EventEmitter, classes: moreTypes.classes, enums: moreTypes.enums, folders: workspaceFolders });
const builtins = require('./builtin_commands.cjs').install({
  Uri,
  log,
  openDocument: (uri, options) => textEditors.windowApi(null).showTextDocument(uri, options),
  openExternal: (uri) => request('window.openExternal', String(uri)),
  runProviders: (kind, uri, call) => languageFeatures.runProviders(kind, uri, call),
});

function createApi(ext) {
  const extensionId = ext ? ext.id : null;

  const commands = {
    registerCommand(id, callback, thisArg) {
      if (host.commands.has(id)) throw new Error(`command '${id}' already exists`);
      host.commands.set(id, { callback, thisArg, extensionId });
      notify('commands.register', id, extensionId);
      return new Disposable(() => {
        host.commands.delete(id);
        notify('commands.unregister', id);
      });
    },
    executeCommand(id, ...args) {
      return executeCommand(id, args);
    },
    // The callback edits the active editor; its edits apply together once it returns.
    registerTextEditorCommand(id, callback, thisArg) {
      return commands.registerCommand(id, async (...args) => {
        const editor = window.activeTextEditor;
        if (!editor) return undefined;
        let result;
        await editor.edit((builder) => {
          result = callback.call(thisArg, editor, builder, ...args);
        });
        return result;
      });
    },
    async getCommands() {
      const local = [...host.commands.keys()];
      const others = await request('commands.list').catch(() => []);
      return [...new Set([...local, ...(Array.isArray(others) ? others : [])])];
    },
  };

  function showMessage(severity) {
    return async (message, ...rest) => {
      const items = rest.filter((item) => typeof item === 'string' || (item && typeof item.title === 'string'));
      const titles = items.map((item) => (typeof item === 'string' ? item : item.title));
      const chosen = await request('window.showMessage', severity, String(message), titles, extensionId);
      const index = titles.indexOf(chosen);
      return index >= 0 ? items[index] : undefined;
    };
  }

  const window = {
    showInformationMessage: showMessage('info'),
    showWarningMessage: showMessage('warning'),
    showErrorMessage: showMessage('error'),
    createOutputChannel(name) {
      const id = `${extensionId || 'host'}.output.${++outputCounter}`;
      notify('window.output.create', id, String(name), extensionId);
      // Appends go out in batches; everything else about the channel first sends what waits, so the
      // interface sees the calls in the order the extension made them.
      const flushed = (method) => (...args) => {
        flushOutput();
        notify(method, id, ...args);
      };
      // Every channel also serves as a log channel ({log: true}): levelled lines at the Info level.
      const logLine = (level) => (message, ...args) => {
        const extra = args.map((item) => (item instanceof Error ? item.stack || item.message : typeof item === 'string' ? item : JSON.stringify(item)));
        const text = [message instanceof Error ? message.stack || message.message : String(message), ...extra].join(' ');
        queueOutput(id, `${new Date().toISOString()} [${level}] ${text}\n`);
      };
      return {
        name: String(name),
        logLevel: moreTypes.enums.LogLevel.Info,
        onDidChangeLogLevel: logLevelNeverChanges.event,
        trace: () => {},
        debug: () => {},
        info: logLine('info'),
        warn: logLine('warning'),
        error: logLine('error'),
        append: (text) => queueOutput(id, String(text)),
        appendLine: (text) => queueOutput(id, `${text}\n`),
        replace: (text) => flushed('window.output.replace')(String(text)),
        clear: () => flushed('window.output.replace')(''),
        show: () => flushed('window.output.show')(),
        hide: () => {},
        dispose: () => flushed('window.output.dispose')(),
      };
    },
    createWebviewPanel(viewType, title, showOptions, options) {
      return createWebviewPanel(ext, String(viewType), String(title), options || {});
    },
    createTreeView(viewId, options) {
      return createTreeView(ext, String(viewId), options || {});
    },
    registerTreeDataProvider(viewId, treeDataProvider) {
      const view = createTreeView(ext, String(viewId), { treeDataProvider });
      return new Disposable(() => view.dispose());
    },
    registerWebviewViewProvider(viewId, provider, options) {
      return registerWebviewViewProvider(ext, String(viewId), provider, options || {});
    },
    registerCustomEditorProvider(viewType, provider, options) {
      return registerCustomEditorProvider(ext, String(viewType), provider, options || {});
    },
    registerWebviewPanelSerializer(viewType, serializer) {
      return registerWebviewPanelSerializer(ext, String(viewType), serializer);
    },
  };
  Object.defineProperties(window, Object.getOwnPropertyDescriptors(textEditors.windowApi(ext)));

  const workspace = {
    get workspaceFolders() {
      const record = host.init && host.init.workspace;
      if (!record || !Array.isArray(record.folders) || record.folders.length === 0) return undefined;
      return record.folders.map((folder) => ({ uri: Uri.parse(folder.uri), name: folder.name, index: folder.index }));
    },
    get isTrusted() {
      return !!(host.init && host.init.workspace && host.init.workspace.trusted);
    },
    getConfiguration(section, scope) {
      return configurationSection(section, scope);
    },
    onDidChangeConfiguration: configChanged.event,
  };
  Object.defineProperties(workspace, Object.getOwnPropertyDescriptors(docs.workspaceApi(ext)));
  featuresOff.extendWorkspace(workspace, workspaceFiles);
  window.tabGroups = tabGroups;
  featuresOff.extendWindow(window);

  const env = {
    get appName() {
      return (host.init && host.init.appName) || 'ZOLTMIRVA';
    },
    get appRoot() {
      return (host.init && host.init.appRoot) || '';
    },
    get language() {
      return (host.init && host.init.language) || 'en';
    },
    get machineId() {
      return (host.init && host.init.machineId) || '';
    },
    get sessionId() {
      return (host.init && host.init.sessionId) || '';
    },
    get shell() {
      return (host.init && host.init.shell) || '';
    },
    openExternal: (uri) => request('window.openExternal', String(uri)),
  };
  envExtras.extend(env, () => host.init);

  const api = {
    ...languageFeatures.types,
    version: (host.init && host.init.vscodeVersion) || '1.110.0',
    commands,
    window,
    workspace,
    languages: { ...diagnostics.languagesApi(ext), ...languageFeatures.languagesApi(ext) },
    env,
    debug: debugSupport.debugApi(ext),
    extensions: {
      getExtension: (id) => {
        const found = host.extensions.get(String(id).toLowerCase());
        return found ? extensionRecord(found) : undefined;
      },
      get all() {
        return [...host.extensions.values()].map(extensionRecord);
      },
      // There is one extension host, so the extensions of every host are these.
      get allAcrossExtensionHosts() {
        return [...host.extensions.values()].map(extensionRecord);
      },
      onDidChange: extensionsChanged.event,
    },
    tasks: tasksSupport.tasksApi(ext),
    ...debugSupport.types,
    ...tasksSupport.types,
    Uri,
    Disposable,
    EventEmitter,
    TreeItem,
    ThemeIcon,
    MarkdownString,
    CancellationTokenSource,
    ...types.publicTypes,
    TreeItemCollapsibleState: { None: 0, Collapsed: 1, Expanded: 2 },
    ViewColumn: { Active: -1, Beside: -2, One: 1, Two: 2, Three: 3 },
    l10n: l10n.createL10n(ext, env.language, Uri),
    ...featuresOff.namespaces,
  };
  // The plain types fill in only what the feature modules above do not define themselves.
  for (const [name, value] of Object.entries({ ...moreTypes.enums, ...moreTypes.classes })) if (!(name in api)) api[name] = value;
  return api;
}

async function executeCommand(id, args) {
  let entry = host.commands.get(id);
  if (!entry) {
    await activateByEvent(`onCommand:${id}`);
    entry = host.commands.get(id);
  }
  if (entry) return entry.callback.apply(entry.thisArg, args);
  const builtin = await builtins.run(id, args);
  if (builtin !== builtins.missing) return builtin;
  try {
    return await request('commands.execute', id, ...args);
  } catch (error) {
    if (builtins.quietly(id)) return undefined;
    throw error;
  }
}

// The folders a webview's page may load files from: those the extension names, else its own folder.
function resourceRoots(ext, options) {
  if (Array.isArray(options.localResourceRoots)) {
    return options.localResourceRoots.map((root) => (root instanceof Uri ? root.fsPath : String(root)));
  }
  return ext ? [ext.dir] : [];
}

// The extension's side of one webview page under `handle`: its html, options and messages. Panels,
// webview views and custom editors all wrap one of these.
function makeWebview(ext, handle, initialOptions) {
  const received = new EventEmitter();
  const disposed = new EventEmitter();
  let html = '';
  let options = initialOptions || {};
  const state = { disposed: false };
  const internals = {
    message: (message) => received.fire(message),
    viewState: () => {},
    dispose: () => {
      if (state.disposed) return;
      state.disposed = true;
      host.panels.delete(handle);
      disposed.fire();
    },
  };
  host.panels.set(handle, internals);
  const webview = {
    get html() {
      return html;
    },
    set html(value) {
      html = String(value);
      notify('webview.setHtml', handle, html);
    },
    get options() {
      return options;
    },
    set options(value) {
      options = value || {};
      notify('webview.setOptions', handle, { enableScripts: !!options.enableScripts, localResourceRoots: resourceRoots(ext, options) });
    },
    cspSource: "'self'",
    asWebviewUri: (uri) => new WebviewResourceUri('', '', uri instanceof Uri ? uri.fsPath : String(uri)),
    postMessage: async (message) => {
      if (state.disposed) return false;
      notify('webview.post', handle, message);
      return true;
    },
    onDidReceiveMessage: received.event,
  };
  return { webview, internals, state, onDidDispose: disposed.event };
}

// A webview panel object as extensions know it, over a webview of `handle`.
function panelObject(ext, handle, viewType, title, options) {
  const core = makeWebview(ext, handle, options);
  const viewStateChanged = new EventEmitter();
  let currentTitle = title;
  let iconPath;
  let active = true;
  let visible = true;
  const panel = {
    viewType,
    webview: core.webview,
    get title() {
      return currentTitle;
    },
    set title(value) {
      currentTitle = String(value);
      notify('webview.setTitle', handle, currentTitle);
    },
    get active() {
      return active;
    },
    get visible() {
      return visible;
    },
    options,
    onDidDispose: core.onDidDispose,
    onDidChangeViewState: viewStateChanged.event,
    reveal: () => notify('webview.reveal', handle),
    get iconPath() {
      return iconPath;
    },
    set iconPath(value) {
      iconPath = value;
      notify('webview.setIcon', handle, webviewIcon(value));
    },
    dispose: () => {
      if (core.state.disposed) return;
      notify('webview.dispose', handle);
      core.internals.dispose();
    },
  };
  core.internals.viewState = (record) => {
    if (!record || typeof record !== 'object') return;
    active = !!record.active;
    visible = record.visible !== false;
    viewStateChanged.fire({ webviewPanel: panel });
  };
  return { panel, core };
}

// A panel's icon: a theme icon by name, or files (one, or light and dark) as paths.
function webviewIcon(value) {
  if (!value) return null;
  if (value instanceof ThemeIcon) return { id: value.id };
  if (value instanceof Uri) return { light: value.fsPath, dark: value.fsPath };
  if (value.light instanceof Uri || value.dark instanceof Uri) {
    const pathOf = (uri) => (uri instanceof Uri ? uri.fsPath : null);
    return { light: pathOf(value.light) || pathOf(value.dark), dark: pathOf(value.dark) || pathOf(value.light) };
  }
  return null;
}

function newHandle() {
  return crypto.randomBytes(16).toString('hex');
}

function createWebviewPanel(ext, viewType, title, options) {
  const handle = newHandle();
  notify('webview.createPanel', handle, {
    viewType,
    title,
    extensionId: ext ? ext.id : null,
    extensionDir: ext ? ext.dir : null,
    enableScripts: !!options.enableScripts,
    localResourceRoots: resourceRoots(ext, options),
  });
  return panelObject(ext, handle, viewType, title, options).panel;
}

// ---------------------------------------------------------------- webview views and custom editors

function registerWebviewViewProvider(ext, viewId, provider, options) {
  if (host.viewProviders.has(viewId)) throw new Error(`a webview view provider for '${viewId}' is already registered`);
  host.viewProviders.set(viewId, { provider, ext, options });
  notify('webview.registerView', viewId, ext ? ext.id : null, {
    retainContextWhenHidden: !!(options.webviewOptions && options.webviewOptions.retainContextWhenHidden),
  });
  return new Disposable(() => host.viewProviders.delete(viewId));
}

// The interface shows the view and gives it a handle; the extension's provider fills it.
async function resolveWebviewView(viewId, handle, savedState) {
  const entry = host.viewProviders.get(viewId);
  if (!entry) throw new Error(`no webview view provider is registered for '${viewId}'`);
  const { ext, provider } = entry;
  const options = { enableScripts: false };
  const core = makeWebview(ext, handle, options);
  // The page's folders are known before any html arrives.
  notify('webview.setOptions', handle, { enableScripts: false, localResourceRoots: resourceRoots(ext, options) });
  const visibilityChanged = new EventEmitter();
  let title;
  let description;
  let visible = true;
  const view = {
    viewType: viewId,
    webview: core.webview,
    get title() {
      return title;
    },
    set title(value) {
      title = value === undefined ? undefined : String(value);
      notify('webview.setTitle', handle, title || '');
    },
    get description() {
      return description;
    },
    set description(value) {
      description = value;
    },
    badge: undefined,
    get visible() {
      return visible;
    },
    onDidDispose: core.onDidDispose,
    onDidChangeVisibility: visibilityChanged.event,
    show: (preserveFocus) => notify('webview.showView', viewId, !!preserveFocus),
    dispose: () => core.internals.dispose(),
  };
  core.internals.viewState = (record) => {
    const next = !!(record && record.visible !== false);
    if (next === visible) return;
    visible = next;
    visibilityChanged.fire();
  };
  const cancel = new CancellationTokenSource();
  await provider.resolveWebviewView(view, { state: savedState === null ? undefined : savedState }, cancel.token);
  return { title: title === undefined ? null : title };
}

// A panel the window kept across a restart is given back to the extension that serializes its
// view type, with the state its page last set.
function registerWebviewPanelSerializer(ext, viewType, serializer) {
  if (host.panelSerializers.has(viewType)) throw new Error(`a webview panel serializer for '${viewType}' is already registered`);
  const entry = { serializer, ext };
  host.panelSerializers.set(viewType, entry);
  return new Disposable(() => {
    if (host.panelSerializers.get(viewType) === entry) host.panelSerializers.delete(viewType);
  });
}

async function revivePanel(viewType, handle, title, state) {
  await activateByEvent(`onWebviewPanel:${viewType}`);
  const entry = host.panelSerializers.get(viewType);
  if (!entry || typeof entry.serializer.deserializeWebviewPanel !== 'function') {
    throw new Error(`no extension restores webview panels of '${viewType}'`);
  }
  const { ext, serializer } = entry;
  if (host.panels.has(handle)) return { title };
  const { panel } = panelObject(ext, handle, viewType, title, {});
  notify('webview.setOptions', handle, { enableScripts: false, localResourceRoots: resourceRoots(ext, {}) });
  await serializer.deserializeWebviewPanel(panel, state === null ? undefined : state);
  return { title: panel.title };
}

function registerCustomEditorProvider(ext, viewType, provider, options) {
  if (host.customEditors.has(viewType)) throw new Error(`a custom editor provider for '${viewType}' is already registered`);
  host.customEditors.set(viewType, { provider, ext, options });
  notify('webview.registerCustomEditor', viewType, ext ? ext.id : null, {
    supportsMultipleEditorsPerDocument: !!options.supportsMultipleEditorsPerDocument,
    retainContextWhenHidden: !!(options.webviewOptions && options.webviewOptions.retainContextWhenHidden),
  });
  return new Disposable(() => host.customEditors.delete(viewType));
}

// The text of a file as a text document, for custom editors over text: the open document when the
// interface has it, else the file as it is on disk.
function textDocumentOf(uri) {
  const open = docs.documentFor(uri);
  if (open) return open;
  const { TextDocument } = require('./text_document.cjs');
  const { readDiskText } = require('./disk_text.cjs');
  return new TextDocument({ uri, text: readDiskText(uri.fsPath), languageId: 'plaintext', version: 1 }, async () => true);
}

async function resolveCustomEditor(viewType, handle, resource, title) {
  const entry = host.customEditors.get(viewType);
  if (!entry) throw new Error(`no custom editor is registered for '${viewType}'`);
  const { ext, provider } = entry;
  const uri = Uri.parse(String(resource));
  const { panel, core } = panelObject(ext, handle, viewType, String(title || path.posix.basename(uri.path)), {});
  notify('webview.setOptions', handle, { enableScripts: false, localResourceRoots: resourceRoots(ext, {}) });
  const cancel = new CancellationTokenSource();
  if (typeof provider.resolveCustomTextEditor === 'function') {
    await provider.resolveCustomTextEditor(textDocumentOf(uri), panel, cancel.token);
  } else {
    const document = await provider.openCustomDocument(uri, { backupId: undefined, untitledDocumentData: undefined }, cancel.token);
    core.onDidDispose(() => document && typeof document.dispose === 'function' && document.dispose());
    await provider.resolveCustomEditor(document, panel, cancel.token);
  }
  return { title: panel.title };
}

// ---------------------------------------------------------------- tree views

function labelText(item) {
  if (typeof item.label === 'string') return item.label;
  if (item.label && typeof item.label.label === 'string') return item.label.label;
  if (item.resourceUri instanceof Uri) return path.posix.basename(item.resourceUri.path);
  return '';
}

function textOf(value) {
  if (typeof value === 'string') return value;
  if (value && typeof value.value === 'string') return value.value;
  return null;
}

// Only what the interface can draw without reading the extension's files: theme icons by name.
function iconOf(item) {
  if (item.iconPath instanceof ThemeIcon) return { id: item.iconPath.id };
  if (item.iconPath && typeof item.iconPath.id === 'string' && !(item.iconPath instanceof Uri)) return { id: item.iconPath.id };
  return null;
}

function createTreeView(ext, viewId, options) {
  const provider = options.treeDataProvider;
  if (!provider || typeof provider.getChildren !== 'function' || typeof provider.getTreeItem !== 'function') {
    throw new Error(`the tree view '${viewId}' needs a tree data provider`);
  }
  if (host.trees.has(viewId)) throw new Error(`a tree view '${viewId}' is already registered`);
  const events = {
    expand: new EventEmitter(),
    collapse: new EventEmitter(),
    selection: new EventEmitter(),
    visibility: new EventEmitter(),
    checkbox: new EventEmitter(),
  };
  const tree = {
    viewId,
    ext,
    provider,
    elements: new Map(), // handle -> element
    items: new Map(), // handle -> the TreeItem last given
    refs: new Map(), // handle -> command ref
    children: new Map(), // parent handle ('' for the root) -> child handles
    selection: [],
    visible: false,
    events,
    subscriptions: [],
  };
  host.trees.set(viewId, tree);
  const update = (change) => notify('tree.update', viewId, change);
  let title;
  let description;
  let message;
  let badge;
  if (provider.onDidChangeTreeData) {
    tree.subscriptions.push(
      provider.onDidChangeTreeData((changed) => {
        if (changed === undefined || changed === null) return notify('tree.refresh', viewId, null);
        const handles = (Array.isArray(changed) ? changed : [changed]).map((element) => handleOf(tree, element)).filter(Boolean);
        // An element the interface has never seen: the whole tree is asked again.
        notify('tree.refresh', viewId, handles.length ? handles : null);
      }),
    );
  }
  notify('tree.register', viewId, {
    extensionId: ext ? ext.id : null,
    showCollapseAll: !!options.showCollapseAll,
    canSelectMany: !!options.canSelectMany,
  });
  return {
    get selection() {
      return tree.selection;
    },
    get visible() {
      return tree.visible;
    },
    get title() {
      return title;
    },
    set title(value) {
      title = value;
      update({ title: value === undefined ? null : String(value) });
    },
    get description() {
      return description;
    },
    set description(value) {
      description = value;
      update({ description: value === undefined ? null : String(value) });
    },
    get message() {
      return message;
    },
    set message(value) {
      message = value;
      update({ message: value === undefined ? null : textOf(value) });
    },
    get badge() {
      return badge;
    },
    set badge(value) {
      badge = value;
      update({ badge: value && typeof value.value === 'number' ? { value: value.value, tooltip: String(value.tooltip || '') } : null });
    },
    onDidExpandElement: events.expand.event,
    onDidCollapseElement: events.collapse.event,
    onDidChangeSelection: events.selection.event,
    onDidChangeVisibility: events.visibility.event,
    onDidChangeCheckboxState: events.checkbox.event,
    reveal: (element, revealOptions) => revealElement(tree, element, revealOptions || {}),
    dispose: () => {
      if (host.trees.get(viewId) !== tree) return;
      host.trees.delete(viewId);
      for (const handle of tree.refs.keys()) releaseRef(tree, handle);
      tree.subscriptions.forEach((item) => item.dispose());
      Object.values(events).forEach((emitter) => emitter.dispose());
      notify('tree.unregister', viewId);
    },
  };
}

function handleOf(tree, element) {
  for (const [handle, known] of tree.elements) if (known === element) return handle;
  return null;
}

function releaseRef(tree, handle) {
  const ref = tree.refs.get(handle);
  if (ref) host.commandRefs.delete(ref);
  tree.refs.delete(handle);
}

// Forgets the handles below `parent` (not `parent` itself), as its children are about to be replaced.
function forgetBelow(tree, parent) {
  for (const child of tree.children.get(parent) || []) {
    forgetBelow(tree, child);
    tree.elements.delete(child);
    tree.items.delete(child);
    releaseRef(tree, child);
  }
  tree.children.delete(parent);
}

let refCounter = 0;

// The record the interface draws for one item. Handles come from the item's id, else from its place
// under its parent and its label, so they stay the same across refreshes and expanded rows stay open.
function itemRecord(tree, handle, item) {
  const record = {
    handle,
    label: labelText(item),
    collapsibleState: item.collapsibleState === 1 || item.collapsibleState === 2 ? item.collapsibleState : 0,
  };
  if (typeof item.description === 'string') record.description = item.description;
  else if (item.description === true && item.resourceUri instanceof Uri) record.description = path.posix.dirname(item.resourceUri.path);
  const tooltip = textOf(item.tooltip);
  if (tooltip !== null) record.tooltip = tooltip;
  const icon = iconOf(item);
  if (icon) record.icon = icon;
  if (typeof item.contextValue === 'string') record.contextValue = item.contextValue;
  releaseRef(tree, handle);
  if (item.command && typeof item.command.command === 'string') {
    const ref = `r${++refCounter}`;
    host.commandRefs.set(ref, { id: item.command.command, args: Array.isArray(item.command.arguments) ? item.command.arguments : [] });
    tree.refs.set(handle, ref);
    record.command = { id: item.command.command, title: String(item.command.title || ''), ref };
  }
  if (typeof tree.provider.resolveTreeItem === 'function' && (record.tooltip === undefined || !record.command)) record.resolvable = true;
  return record;
}

async function treeChildren(viewId, parentHandle) {
  const tree = host.trees.get(viewId);
  if (!tree) throw new Error(`no tree view '${viewId}' is registered`);
  const parentKey = parentHandle ? String(parentHandle) : '';
  let parent;
  if (parentKey) {
    if (!tree.elements.has(parentKey)) throw new Error(`the tree item ${parentKey} is no longer there`);
    parent = tree.elements.get(parentKey);
  }
  const elements = (await tree.provider.getChildren(parent)) || [];
  forgetBelow(tree, parentKey);
  const records = [];
  const taken = new Set();
  for (const element of elements) {
    const item = await tree.provider.getTreeItem(element);
    let handle = item.id !== undefined ? `i:${item.id}` : `${parentKey}/${labelText(item)}`;
    for (let n = 2; taken.has(handle); n++) handle = `${handle.replace(/#\d+$/, '')}#${n}`;
    taken.add(handle);
    tree.elements.set(handle, element);
    tree.items.set(handle, item);
    records.push(itemRecord(tree, handle, item));
  }
  tree.children.set(parentKey, records.map((record) => record.handle));
  return records;
}

async function treeResolve(viewId, handle) {
  const tree = host.trees.get(viewId);
  if (!tree || !tree.elements.has(handle)) return null;
  const element = tree.elements.get(handle);
  let item = tree.items.get(handle);
  if (typeof tree.provider.resolveTreeItem === 'function') {
    const cancel = new CancellationTokenSource();
    item = (await tree.provider.resolveTreeItem(item, element, cancel.token)) || item;
    tree.items.set(handle, item);
  }
  return itemRecord(tree, handle, item);
}

// Reveals an element: its ancestors (through the provider's getParent) are fetched from the root down
// so each has a handle, then the interface is told the chain to expand.
async function revealElement(tree, element, options) {
  const chain = [element];
  if (typeof tree.provider.getParent === 'function') {
    for (let parent = await tree.provider.getParent(element); parent; parent = await tree.provider.getParent(parent)) chain.unshift(parent);
  }
  const handles = [];
  let parentHandle = null;
  for (const step of chain) {
    let handle = handleOf(tree, step);
    if (!handle) {
      await treeChildren(tree.viewId, parentHandle);
      handle = handleOf(tree, step);
    }
    if (!handle) throw new Error('the element to reveal is not in the tree');
    handles.push(handle);
    parentHandle = handle;
  }
  notify('tree.reveal', tree.viewId, handles, {
    select: options.select !== false,
    focus: !!options.focus,
    expand: options.expand === true ? 1 : typeof options.expand === 'number' ? options.expand : 0,
  });
}

// What the interface says happened in a tree: expand, collapse, selection, visibility, checkbox.
function treeEvent(viewId, kind, payload) {
  const tree = host.trees.get(viewId);
  if (!tree) return;
  const element = (handle) => tree.elements.get(handle);
  if (kind === 'expand' || kind === 'collapse') {
    if (tree.elements.has(payload)) tree.events[kind].fire({ element: element(payload) });
  } else if (kind === 'selection') {
    tree.selection = (Array.isArray(payload) ? payload : []).filter((handle) => tree.elements.has(handle)).map(element);
    tree.events.selection.fire({ selection: tree.selection });
  } else if (kind === 'visibility') {
    tree.visible = !!payload;
    tree.events.visibility.fire({ visible: tree.visible });
  }
}

const windowArea = require(path.join(__dirname, 'window.cjs')).install({
  request, notify, notificationHandlers, log, EventEmitter, Disposable, CancellationTokenSource, Uri, ThemeIcon, commandRefs: host.commandRefs,
});
// Debugging and tasks live in modules of their own.
const hostModuleDeps = { request, notify, requestHandlers, notificationHandlers, log, host, activateByEvent, EventEmitter, Disposable, Uri };
const debugSupport = require(path.join(__dirname, 'debug.cjs')).install(hostModuleDeps);
const tasksSupport = require(path.join(__dirname, 'tasks.cjs')).install(hostModuleDeps);
const languageFeatures = require(path.join(__dirname, 'languages.cjs')).install({
  request, notify, requestHandlers, notificationHandlers, log, Disposable, Uri, commandRefs: host.commandRefs, documentFor: docs.documentFor,
});

const apiCache = new Map();
const originalLoad = Module._load;
Module._load = function load(requested, parent, isMain) {
  if (requested === 'vscode') {
    const ext = extensionOfFile(parent && parent.filename);
    const key = ext ? ext.id.toLowerCase() : '';
    if (!apiCache.has(key)) apiCache.set(key, windowArea.extend(createApi(ext), ext));
    return apiCache.get(key);
  }
  return originalLoad.apply(this, arguments);
};

// ---------------------------------------------------------------- what the interface may call

requestHandlers.set('init', async (record) => {
  host.init = record && typeof record === 'object' ? record : {};
  host.config = host.init.config && typeof host.init.config === 'object' ? host.init.config : { user: {}, workspace: {} };
  for (const entry of Array.isArray(host.init.extensions) ? host.init.extensions : []) addExtension(entry);
  setImmediate(activateAtStartup);
  return statuses();
});

requestHandlers.set('extensions.add', async (list) => {
  const added = [];
  for (const entry of Array.isArray(list) ? list : []) {
    const before = host.extensions.size;
    addExtension(entry);
    if (host.extensions.size > before) added.push(host.extensions.get(entry.id.toLowerCase()));
  }
  if (added.length) extensionsChanged.fire();
  setImmediate(() => {
    for (const ext of added) {
      if (matchesEvent(ext, '*') || matchesEvent(ext, 'onStartupFinished')) activateExtension(ext);
    }
  });
  return statuses();
});

requestHandlers.set('activate', async (event) => {
  await activateByEvent(String(event));
  return null;
});

requestHandlers.set('commands.execute', async (id, ...args) => {
  const entry = host.commands.get(id);
  if (!entry) await activateByEvent(`onCommand:${id}`);
  const found = host.commands.get(id);
  if (!found) throw new Error(`command '${id}' not found`);
  return found.callback.apply(found.thisArg, args);
});

requestHandlers.set('commands.executeRef', async (ref) => {
  const entry = host.commandRefs.get(String(ref));
  if (!entry) throw new Error('this item\'s command is no longer available');
  return executeCommand(entry.id, entry.args);
});

requestHandlers.set('tree.children', (viewId, parentHandle) => treeChildren(String(viewId), parentHandle));
requestHandlers.set('tree.resolve', (viewId, handle) => treeResolve(String(viewId), String(handle)));
requestHandlers.set('webview.resolveView', (viewId, handle, savedState) => resolveWebviewView(String(viewId), String(handle), savedState));
requestHandlers.set('webview.revivePanel', (viewType, handle, title, state) => revivePanel(String(viewType), String(handle), String(title || ''), state));
requestHandlers.set('webview.resolveCustomEditor', (viewType, handle, resource, title) =>
  resolveCustomEditor(String(viewType), String(handle), resource, title),
);

notificationHandlers.set('tree.event', (viewId, kind, payload) => treeEvent(String(viewId), String(kind), payload));
notificationHandlers.set('webview.viewState', (handle, record) => {
  const panel = host.panels.get(handle);
  if (panel) panel.viewState(record);
});
notificationHandlers.set('config.update', (config) => {
  if (config && typeof config === 'object') applyConfig(config);
});
notificationHandlers.set('workspace.update', (record) => {
  if (host.init) host.init.workspace = record;
});
notificationHandlers.set('secrets.changed', (extensionId, key) => {
  const internals = host.contexts.get(String(extensionId).toLowerCase());
  if (internals) internals.secretsChanged.fire({ key });
});
notificationHandlers.set('webview.message', (handle, message) => {
  const panel = host.panels.get(handle);
  if (panel) panel.message(message);
});
notificationHandlers.set('webview.disposed', (handle) => {
  const panel = host.panels.get(handle);
  if (panel) panel.dispose();
});

// ---------------------------------------------------------------- connect back

function main() {
  if (!Number.isInteger(port) || port <= 0 || port > 65535 || !token) {
    process.stderr.write('the extension host was started without its port and token\n');
    process.exit(2);
  }
  socket = net.connect({ host: '127.0.0.1', port });
  socket.setNoDelay(true);
  socket.on('connect', () => writeFrame({ token }));
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    readFrames();
  });
  // The workbench closing the connection is the host's signal to end.
  socket.on('close', () => process.exit(0));
  socket.on('error', (error) => {
    process.stderr.write(`extension host connection: ${error.message}\n`);
    process.exit(1);
  });
}

process.on('unhandledRejection', (reason) => {
  log('error', `unhandled rejection: ${(reason && reason.message) || reason}`);
});

main();
