'use strict';
// Debugging for editor extensions: debug configuration providers, debug adapters (a program the host
// starts, a server it connects to, or an implementation inside the extension) and the sessions and
// breakpoints the interface keeps. The interface speaks the debug adapter protocol; the host only
// carries its messages between the interface and the adapter ("debug.send" in, "debug.message" out),
// except the answers to requests an extension made itself with `customRequest`.

const childProcess = require('child_process');
const net = require('net');
const path = require('path');

// Requests an extension sends through `customRequest` are numbered from here, far above the
// interface's own numbers, so that their answers can be told apart and kept in the host.
const CUSTOM_SEQ_BASE = 1_000_000_000;
// A debug adapter's message may be large (a long variable), but not without bound.
const MAX_ADAPTER_MESSAGE = 64 * 1024 * 1024;

class DebugAdapterExecutable {
  constructor(command, args, options) {
    this.command = command;
    this.args = args || [];
    this.options = options;
  }
}

class DebugAdapterServer {
  constructor(port, host) {
    this.port = port;
    this.host = host;
  }
}

class DebugAdapterNamedPipeServer {
  constructor(pipePath) {
    this.path = pipePath;
  }
}

class DebugAdapterInlineImplementation {
  constructor(implementation) {
    this.implementation = implementation;
  }
}

let breakpointCounter = 0;

class Breakpoint {
  constructor(enabled, condition, hitCondition, logMessage) {
    this.id = `b${Date.now().toString(36)}-${++breakpointCounter}`;
    this.enabled = enabled === undefined ? true : !!enabled;
    this.condition = condition;
    this.hitCondition = hitCondition;
    this.logMessage = logMessage;
  }
}

class SourceBreakpoint extends Breakpoint {
  constructor(location, enabled, condition, hitCondition, logMessage) {
    super(enabled, condition, hitCondition, logMessage);
    if (!location || !location.uri || !location.range) throw new Error('a source breakpoint needs a location');
    this.location = location;
  }
}

class FunctionBreakpoint extends Breakpoint {
  constructor(functionName, enabled, condition, hitCondition, logMessage) {
    super(enabled, condition, hitCondition, logMessage);
    if (!functionName) throw new Error('a function breakpoint needs a function name');
    this.functionName = String(functionName);
  }
}

// Reads Content-Length framed messages out of a byte stream; `deliver` gets each parsed message.
function frameReader(deliver, onError) {
  let pending = Buffer.alloc(0);
  return (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      const headerEnd = pending.indexOf('\r\n\r\n');
      if (headerEnd < 0) return;
      const match = /content-length:\s*(\d+)/i.exec(pending.subarray(0, headerEnd).toString('ascii'));
      if (!match) {
        pending = pending.subarray(headerEnd + 4);
        continue;
      }
      const length = Number(match[1]);
      if (length > MAX_ADAPTER_MESSAGE) {
        onError(new Error('the debug adapter sent a message that is too large'));
        pending = Buffer.alloc(0);
        return;
      }
      if (pending.length < headerEnd + 4 + length) return;
      const body = pending.subarray(headerEnd + 4, headerEnd + 4 + length).toString('utf8');
      pending = pending.subarray(headerEnd + 4 + length);
      let message;
      try {
        message = JSON.parse(body);
      } catch {
        onError(new Error('the debug adapter sent a message that is not JSON'));
        continue;
      }
      deliver(message);
    }
  };
}

function frame(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'ascii'), body]);
}

// The record of a breakpoint as the interface keeps it.
function breakpointRecord(bp, uriText) {
  const record = { id: bp.id, enabled: bp.enabled !== false };
  if (typeof bp.condition === 'string') record.condition = bp.condition;
  if (typeof bp.hitCondition === 'string') record.hitCondition = bp.hitCondition;
  if (typeof bp.logMessage === 'string') record.logMessage = bp.logMessage;
  if (bp.functionName) {
    record.functionName = bp.functionName;
  } else if (bp.location) {
    const start = bp.location.range.start || bp.location.range;
    record.uri = uriText(bp.location.uri);
    record.line = Number(start.line) || 0;
    record.character = Number(start.character) || 0;
  }
  return record;
}

function install(deps) {
  const { request, notify, requestHandlers, notificationHandlers, log, host, activateByEvent, EventEmitter, Disposable, Uri } = deps;
  const uriText = (uri) => (uri instanceof Uri ? uri.toString() : typeof uri === 'string' ? uri : String(uri && uri.path));

  const configProviders = []; // {type, provider, triggerKind, ext}
  const factories = new Map(); // type -> {factory, ext}
  const adapters = new Map(); // session id -> {send(message), stop()}
  const sessions = new Map(); // session id -> DebugSession object
  const customWaiting = new Map(); // seq -> {resolve, reject}
  let customSeq = CUSTOM_SEQ_BASE;
  let active;
  let breakpoints = new Map(); // id -> Breakpoint
  const ownAdded = new Map(); // id -> Breakpoint an extension added, until the interface's list has it

  const started = new EventEmitter();
  const terminated = new EventEmitter();
  const activeChanged = new EventEmitter();
  const breakpointsChanged = new EventEmitter();
  const customEvent = new EventEmitter();

  function sessionObject(id, configuration) {
    const session = {
      id,
      type: configuration && configuration.type,
      name: (configuration && configuration.name) || id,
      configuration: configuration || {},
      workspaceFolder: undefined,
      parentSession: undefined,
      customRequest: (command, args) => customRequest(id, String(command), args),
      getDebugProtocolBreakpoint: async () => undefined,
    };
    return session;
  }

  function customRequest(sessionId, command, args) {
    const adapter = adapters.get(sessionId);
    if (!adapter) return Promise.reject(new Error('the debug session has ended'));
    const seq = ++customSeq;
    return new Promise((resolve, reject) => {
      customWaiting.set(seq, { resolve, reject, sessionId });
      adapter.send({ seq, type: 'request', command, arguments: args === undefined ? {} : args });
    });
  }

  // One message from an adapter: answers to the extension's own requests stay here, the rest go on.
  function fromAdapter(sessionId, message) {
    if (message && message.type === 'response' && customWaiting.has(message.request_seq)) {
      const entry = customWaiting.get(message.request_seq);
      customWaiting.delete(message.request_seq);
      if (message.success) entry.resolve(message.body);
      else entry.reject(new Error(message.message || `${message.command} failed`));
      return;
    }
    if (message && message.type === 'event' && sessions.has(sessionId) && !['output', 'stopped', 'continued', 'terminated', 'exited', 'initialized', 'thread', 'breakpoint', 'module', 'loadedSource', 'process'].includes(message.event)) {
      customEvent.fire({ session: sessions.get(sessionId), event: message.event, body: message.body });
    }
    notify('debug.message', sessionId, message);
  }

  function adapterEnded(sessionId, code) {
    if (!adapters.has(sessionId)) return;
    adapters.delete(sessionId);
    for (const [seq, entry] of customWaiting) {
      if (entry.sessionId !== sessionId) continue;
      customWaiting.delete(seq);
      entry.reject(new Error('the debug session has ended'));
    }
    notify('debug.adapterExit', sessionId, code === undefined ? null : code);
  }

  function startExecutable(sessionId, descriptor) {
    const options = descriptor.options || {};
    const env = options.env ? { ...process.env, ...options.env } : process.env;
    const child = childProcess.spawn(String(descriptor.command), (descriptor.args || []).map(String), {
      cwd: options.cwd || undefined,
      env,
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const read = frameReader(
      (message) => fromAdapter(sessionId, message),
      (error) => log('warn', `debug adapter: ${error.message}`),
    );
    child.stdout.on('data', read);
    // What the adapter prints on its error stream is shown in the debug console.
    child.stderr.on('data', (chunk) => notify('debug.console', chunk.toString('utf8'), 'stderr'));
    child.stdin.on('error', () => {});
    let exited = false;
    child.on('error', (error) => {
      notify('debug.console', `The debug adapter could not start: ${error.message}\n`, 'stderr');
      if (!exited) {
        exited = true;
        adapterEnded(sessionId, null);
      }
    });
    child.on('exit', (code) => {
      if (exited) return;
      exited = true;
      adapterEnded(sessionId, code);
    });
    return {
      send: (message) => {
        if (!exited && child.stdin.writable) child.stdin.write(frame(message));
      },
      stop: () => {
        if (!exited) child.kill('SIGTERM');
      },
    };
  }

  function startSocket(sessionId, connectOptions) {
    const socket = net.connect(connectOptions);
    const queued = [];
    let open = false;
    let closed = false;
    socket.on('connect', () => {
      open = true;
      for (const data of queued.splice(0)) socket.write(data);
    });
    socket.on('data', frameReader((message) => fromAdapter(sessionId, message), (error) => log('warn', `debug adapter: ${error.message}`)));
    socket.on('error', (error) => notify('debug.console', `The debug adapter connection failed: ${error.message}\n`, 'stderr'));
    socket.on('close', () => {
      if (closed) return;
      closed = true;
      adapterEnded(sessionId, null);
    });
    return {
      send: (message) => {
        if (closed) return;
        if (open) socket.write(frame(message));
        else queued.push(frame(message));
      },
      stop: () => socket.end(),
    };
  }

  function startInline(sessionId, implementation) {
    let stopped = false;
    const subscription = implementation.onDidSendMessage((message) => {
      if (!stopped) fromAdapter(sessionId, message);
    });
    return {
      send: (message) => {
        if (stopped) return;
        try {
          implementation.handleMessage(message);
        } catch (error) {
          log('error', `debug adapter: ${error && error.message}`);
        }
      },
      stop: () => {
        if (stopped) return;
        stopped = true;
        if (subscription && subscription.dispose) subscription.dispose();
        if (typeof implementation.dispose === 'function') implementation.dispose();
        adapterEnded(sessionId, null);
      },
    };
  }

  // The adapter a debugger contributes in its manifest: a program in the extension's folder, run by
  // the runtime it names (node for a script), or directly.
  function contributedExecutable(type) {
    for (const ext of host.extensions.values()) {
      const debuggers = ext.manifest.contributes && ext.manifest.contributes.debuggers;
      for (const entry of Array.isArray(debuggers) ? debuggers : []) {
        if (!entry || entry.type !== type || typeof entry.program !== 'string') continue;
        const program = path.resolve(ext.dir, entry.program);
        const args = Array.isArray(entry.args) ? entry.args.map(String) : [];
        if (entry.runtime === 'node' || (!entry.runtime && /\.[cm]?js$/.test(program))) {
          return new DebugAdapterExecutable(process.execPath, [program, ...args]);
        }
        if (typeof entry.runtime === 'string') return new DebugAdapterExecutable(entry.runtime, [program, ...args]);
        return new DebugAdapterExecutable(program, args);
      }
    }
    return null;
  }

  async function descriptorFor(session) {
    const entry = factories.get(session.type);
    const fallback = contributedExecutable(session.type);
    if (!entry) return fallback;
    const descriptor = await entry.factory.createDebugAdapterDescriptor(session, fallback || undefined);
    return descriptor || fallback;
  }

  requestHandlers.set('debug.provideConfigurations', async (folder, type) => {
    await activateByEvent('onDebugInitialConfigurations').catch(() => {});
    await activateByEvent('onDebug').catch(() => {});
    const out = [];
    for (const entry of configProviders) {
      if (entry.triggerKind === 2 || typeof entry.provider.provideDebugConfigurations !== 'function') continue;
      if (type && entry.type !== type) continue;
      const list = await entry.provider.provideDebugConfigurations(folderOf(folder), undefined);
      for (const config of Array.isArray(list) ? list : []) if (config && typeof config === 'object') out.push(config);
    }
    return out;
  });

  // Every provider of the configuration's type (and of "*") may change it; one answering undefined or
  // null stops the start, as it does in other editors.
  requestHandlers.set('debug.resolveConfiguration', async (folder, configuration) => {
    let config = configuration && typeof configuration === 'object' ? { ...configuration } : {};
    await activateByEvent('onDebug').catch(() => {});
    if (config.type) await activateByEvent(`onDebugResolve:${config.type}`).catch(() => {});
    const workspaceFolder = folderOf(folder);
    for (const method of ['resolveDebugConfiguration', 'resolveDebugConfigurationWithSubstitutedVariables']) {
      for (const entry of configProviders.filter((e) => e.type === config.type || e.type === '*')) {
        if (typeof entry.provider[method] !== 'function') continue;
        const next = await entry.provider[method](workspaceFolder, config, undefined);
        if (next === undefined || next === null) return null;
        config = next;
      }
    }
    return config;
  });

  requestHandlers.set('debug.startAdapter', async (sessionId, configuration, folder) => {
    const id = String(sessionId);
    if (adapters.has(id)) throw new Error(`the debug session ${id} already has an adapter`);
    const session = sessions.get(id) || sessionObject(id, configuration);
    session.workspaceFolder = folderOf(folder);
    sessions.set(id, session);
    await activateByEvent('onDebug').catch(() => {});
    await activateByEvent(`onDebugResolve:${session.type}`).catch(() => {});
    const descriptor = await descriptorFor(session);
    if (!descriptor) {
      sessions.delete(id);
      throw new Error(`No debug adapter is available for the type "${session.type}".`);
    }
    let adapter;
    if (descriptor instanceof DebugAdapterInlineImplementation) adapter = startInline(id, descriptor.implementation);
    else if (descriptor instanceof DebugAdapterServer) adapter = startSocket(id, { port: descriptor.port, host: descriptor.host || '127.0.0.1' });
    else if (descriptor instanceof DebugAdapterNamedPipeServer) adapter = startSocket(id, { path: descriptor.path });
    else if (descriptor instanceof DebugAdapterExecutable) adapter = startExecutable(id, descriptor);
    else {
      sessions.delete(id);
      throw new Error('the debug adapter descriptor is of an unknown kind');
    }
    adapters.set(id, adapter);
    return null;
  });

  notificationHandlers.set('debug.send', (sessionId, message) => {
    const adapter = adapters.get(String(sessionId));
    if (adapter && message && typeof message === 'object') adapter.send(message);
  });
  notificationHandlers.set('debug.stopAdapter', (sessionId) => {
    const adapter = adapters.get(String(sessionId));
    if (adapter) adapter.stop();
  });
  notificationHandlers.set('debug.sessionStarted', (sessionId, configuration) => {
    const id = String(sessionId);
    let session = sessions.get(id);
    if (!session) {
      session = sessionObject(id, configuration);
      sessions.set(id, session);
    } else if (configuration && typeof configuration === 'object') {
      session.configuration = configuration;
      session.name = configuration.name || session.name;
    }
    started.fire(session);
  });
  notificationHandlers.set('debug.sessionEnded', (sessionId) => {
    const id = String(sessionId);
    const session = sessions.get(id);
    if (!session) return;
    sessions.delete(id);
    const adapter = adapters.get(id);
    if (adapter) adapter.stop();
    terminated.fire(session);
    if (active === session) {
      active = undefined;
      activeChanged.fire(undefined);
    }
  });
  notificationHandlers.set('debug.activeSession', (sessionId) => {
    const next = sessionId === null || sessionId === undefined ? undefined : sessions.get(String(sessionId));
    if (next === active) return;
    active = next;
    activeChanged.fire(active);
  });

  // The interface's whole list of breakpoints; objects the host already had stay the same objects.
  notificationHandlers.set('debug.breakpoints', (list) => {
    const next = new Map();
    const added = [];
    const changed = [];
    for (const record of Array.isArray(list) ? list : []) {
      if (!record || typeof record.id !== 'string') continue;
      const own = ownAdded.get(record.id);
      ownAdded.delete(record.id);
      const known = breakpoints.get(record.id);
      const bp = own || breakpointOf(record);
      if (!bp) continue;
      if (known) {
        const same = JSON.stringify(breakpointRecord(known, uriText)) === JSON.stringify(breakpointRecord(bp, uriText));
        if (!same) {
          Object.assign(known, bp, { id: record.id });
          changed.push(known);
        }
        next.set(record.id, known);
      } else {
        next.set(record.id, bp);
        added.push(bp);
      }
    }
    const removed = [...breakpoints.values()].filter((bp) => !next.has(bp.id));
    breakpoints = next;
    if (added.length || removed.length || changed.length) breakpointsChanged.fire({ added, removed, changed });
  });

  function breakpointOf(record) {
    let bp;
    if (typeof record.functionName === 'string') {
      bp = new FunctionBreakpoint(record.functionName, record.enabled, record.condition, record.hitCondition, record.logMessage);
    } else if (typeof record.uri === 'string') {
      const position = { line: Number(record.line) || 0, character: Number(record.character) || 0 };
      const location = { uri: Uri.parse(record.uri), range: { start: position, end: position } };
      bp = new SourceBreakpoint(location, record.enabled, record.condition, record.hitCondition, record.logMessage);
    } else {
      return null;
    }
    bp.id = record.id;
    return bp;
  }

  function folderOf(folder) {
    if (!folder) return undefined;
    const uri = typeof folder === 'string' ? Uri.parse(folder) : folder.uri ? Uri.parse(String(folder.uri)) : undefined;
    if (!uri) return undefined;
    return { uri, name: path.posix.basename(uri.path), index: 0 };
  }

  function debugApi(ext) {
    return {
      get activeDebugSession() {
        return active;
      },
      get breakpoints() {
        return [...breakpoints.values()];
      },
      activeDebugConsole: {
        append: (text) => notify('debug.console', String(text), 'console'),
        appendLine: (text) => notify('debug.console', `${text}\n`, 'console'),
      },
      onDidStartDebugSession: started.event,
      onDidTerminateDebugSession: terminated.event,
      onDidChangeActiveDebugSession: activeChanged.event,
      onDidChangeBreakpoints: breakpointsChanged.event,
      onDidReceiveDebugSessionCustomEvent: customEvent.event,
      registerDebugConfigurationProvider(type, provider, triggerKind) {
        if (!provider) throw new Error('a debug configuration provider is needed');
        const entry = { type: String(type), provider, triggerKind: triggerKind || 1, ext };
        configProviders.push(entry);
        return new Disposable(() => {
          const index = configProviders.indexOf(entry);
          if (index >= 0) configProviders.splice(index, 1);
        });
      },
      registerDebugAdapterDescriptorFactory(type, factory) {
        if (!factory || typeof factory.createDebugAdapterDescriptor !== 'function') throw new Error('a debug adapter descriptor factory is needed');
        const key = String(type);
        if (factories.has(key)) throw new Error(`a debug adapter descriptor factory for '${key}' is already registered`);
        factories.set(key, { factory, ext });
        return new Disposable(() => factories.delete(key));
      },
      registerDebugAdapterTrackerFactory() {
        return new Disposable(() => {});
      },
      // (folder, name of a launch configuration or a configuration, parent session or options)
      async startDebugging(folder, nameOrConfiguration) {
        const folderUri = folder && folder.uri ? uriText(folder.uri) : null;
        const answer = await request('debug.start', folderUri, nameOrConfiguration);
        return answer === true;
      },
      async stopDebugging(session) {
        await request('debug.stop', session && session.id ? session.id : null);
      },
      addBreakpoints(list) {
        const records = (Array.isArray(list) ? list : []).map((bp) => breakpointRecord(bp, uriText));
        // The interface's list comes back with these; the extension's own objects stand for them.
        for (const bp of list || []) ownAdded.set(bp.id, bp);
        return request('debug.addBreakpoints', records).then(() => undefined);
      },
      removeBreakpoints(list) {
        const ids = (Array.isArray(list) ? list : []).map((bp) => bp.id);
        return request('debug.removeBreakpoints', ids).then(() => undefined);
      },
    };
  }

  return {
    debugApi,
    types: {
      DebugAdapterExecutable,
      DebugAdapterServer,
      DebugAdapterNamedPipeServer,
      DebugAdapterInlineImplementation,
      Breakpoint,
      SourceBreakpoint,
      FunctionBreakpoint,
      DebugConfigurationProviderTriggerKind: { Initial: 1, Dynamic: 2 },
    },
  };
}

module.exports = { install, frameReader, frame };
