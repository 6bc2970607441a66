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
  try {
    const value = await handler(...(Array.isArray(envelope.a) ? envelope.a : []));
    writeFrame({ t: 'r', id: envelope.id, v: value === undefined ? null : jsonSafe(value) });
  } catch (error) {
    writeFrame({ t: 'r', id: envelope.id, e: errorRecord(error) });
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
  }
  // Cancellations ({t:"c"}) are accepted; no handler here runs long enough to need them.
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

// ---------------------------------------------------------------- host state

const host = {
  init: null,
  config: { user: {}, workspace: {} },
  extensions: new Map(), // lower-cased id -> record
  commands: new Map(), // command id -> {callback, thisArg, extensionId}
  panels: new Map(), // webview handle -> panel internals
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
  // Contributed commands activate their extension as they do elsewhere, without being listed.
  for (const command of contributed) {
    if (command && typeof command.command === 'string') {
      const event = `onCommand:${command.command}`;
      if (!activationEvents.includes(event)) activationEvents.push(event);
    }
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
        await ext.module.activate(contextFor(ext));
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

function matchesEvent(ext, event) {
  return ext.activationEvents.includes(event);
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

// ---------------------------------------------------------------- configuration

const configChanged = new EventEmitter();

// The defaults installed extensions declare for their settings: the layer under the user's values,
// which lie under the workspace's.
function contributedDefaults() {
  const defaults = {};
  for (const ext of host.extensions.values()) {
    const configuration = ext.manifest.contributes && ext.manifest.contributes.configuration;
    const sections = Array.isArray(configuration) ? configuration : configuration ? [configuration] : [];
    for (const section of sections) {
      const properties = section && typeof section.properties === 'object' ? section.properties : null;
      if (!properties) continue;
      for (const [key, property] of Object.entries(properties)) {
        if (!(key in defaults) && property && typeof property === 'object' && 'default' in property) defaults[key] = property.default;
      }
    }
  }
  return defaults;
}

function mergedConfig() {
  return { ...contributedDefaults(), ...(host.config.user || {}), ...(host.config.workspace || {}) };
}

// A value under `prefix` also answers for its parent: a section "a" reads {b: 1} from "a.b".
function lookup(merged, key) {
  if (key in merged) return { found: true, value: merged[key] };
  const prefix = `${key}.`;
  let found = false;
  const value = {};
  for (const [name, item] of Object.entries(merged)) {
    if (!name.startsWith(prefix)) continue;
    found = true;
    value[name.slice(prefix.length)] = item;
  }
  return { found, value: found ? value : undefined };
}

// VS Code's targets: true or 1 the user's settings, false, 2 or 3 the folder's; none given writes
// the folder's value when it has one, else the user's.
function configTarget(target, key) {
  if (target === true || target === 1) return 1;
  if (target === false || target === 2 || target === 3) return 2;
  return host.config.workspace && key in host.config.workspace ? 2 : 1;
}

function configurationSection(section) {
  const full = (name) => (section ? (name ? `${section}.${name}` : section) : name);
  return {
    get: (name, fallback) => {
      const { found, value } = lookup(mergedConfig(), full(name));
      return found ? value : fallback;
    },
    has: (name) => lookup(mergedConfig(), full(name)).found,
    inspect: (name) => {
      const key = full(name);
      const pick = (layer) => (layer && key in layer ? layer[key] : undefined);
      return { key, defaultValue: pick(contributedDefaults()), globalValue: pick(host.config.user), workspaceValue: pick(host.config.workspace) };
    },
    update: (name, value, target) =>
      request('workspace.updateConfiguration', full(name), value === undefined ? null : value, configTarget(target, full(name)), null),
  };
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
    globalState: memento(),
    workspaceState: memento(),
    extension: { id: ext.id, extensionPath: ext.dir, extensionUri: Uri.file(ext.dir), packageJSON: ext.manifest },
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

let outputCounter = 0;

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
      return {
        name: String(name),
        append: (text) => notify('window.output.append', id, String(text)),
        appendLine: (text) => notify('window.output.append', id, `${text}\n`),
        replace: (text) => notify('window.output.replace', id, String(text)),
        clear: () => notify('window.output.replace', id, ''),
        show: () => notify('window.output.show', id),
        hide: () => {},
        dispose: () => notify('window.output.dispose', id),
      };
    },
    createWebviewPanel(viewType, title, showOptions, options) {
      return createWebviewPanel(ext, String(viewType), String(title), options || {});
    },
  };

  const workspace = {
    get workspaceFolders() {
      const record = host.init && host.init.workspace;
      if (!record || !Array.isArray(record.folders) || record.folders.length === 0) return undefined;
      return record.folders.map((folder) => ({ uri: Uri.parse(folder.uri), name: folder.name, index: folder.index }));
    },
    get isTrusted() {
      return !!(host.init && host.init.workspace && host.init.workspace.trusted);
    },
    getConfiguration(section) {
      return configurationSection(section);
    },
    onDidChangeConfiguration: configChanged.event,
  };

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

  return {
    version: (host.init && host.init.vscodeVersion) || '1.110.0',
    commands,
    window,
    workspace,
    env,
    Uri,
    Disposable,
    EventEmitter,
    ViewColumn: { Active: -1, Beside: -2, One: 1, Two: 2, Three: 3 },
  };
}

async function executeCommand(id, args) {
  let entry = host.commands.get(id);
  if (!entry) {
    await activateByEvent(`onCommand:${id}`);
    entry = host.commands.get(id);
  }
  if (entry) return entry.callback.apply(entry.thisArg, args);
  return request('commands.execute', id, ...args);
}

function createWebviewPanel(ext, viewType, title, options) {
  const handle = crypto.randomBytes(16).toString('hex');
  const received = new EventEmitter();
  const disposed = new EventEmitter();
  let html = '';
  let currentTitle = title;
  let isDisposed = false;
  const roots = Array.isArray(options.localResourceRoots)
    ? options.localResourceRoots.map((root) => (root instanceof Uri ? root.fsPath : String(root)))
    : [ext ? ext.dir : ''];
  const internals = {
    message: (message) => received.fire(message),
    dispose: () => {
      if (isDisposed) return;
      isDisposed = true;
      host.panels.delete(handle);
      disposed.fire();
    },
  };
  host.panels.set(handle, internals);
  notify('webview.createPanel', handle, {
    viewType,
    title,
    extensionId: ext ? ext.id : null,
    extensionDir: ext ? ext.dir : null,
    enableScripts: !!options.enableScripts,
    localResourceRoots: roots,
  });
  const webview = {
    get html() {
      return html;
    },
    set html(value) {
      html = String(value);
      notify('webview.setHtml', handle, html);
    },
    options,
    cspSource: "'self'",
    asWebviewUri: (uri) => uri,
    postMessage: async (message) => {
      if (isDisposed) return false;
      notify('webview.post', handle, message);
      return true;
    },
    onDidReceiveMessage: received.event,
  };
  return {
    viewType,
    webview,
    get title() {
      return currentTitle;
    },
    set title(value) {
      currentTitle = String(value);
      notify('webview.setTitle', handle, currentTitle);
    },
    onDidDispose: disposed.event,
    reveal: () => notify('webview.reveal', handle),
    dispose: () => {
      if (isDisposed) return;
      notify('webview.dispose', handle);
      internals.dispose();
    },
  };
}

const apiCache = new Map();
const originalLoad = Module._load;
Module._load = function load(requested, parent, isMain) {
  if (requested === 'vscode') {
    const ext = extensionOfFile(parent && parent.filename);
    const key = ext ? ext.id.toLowerCase() : '';
    if (!apiCache.has(key)) apiCache.set(key, createApi(ext));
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
