'use strict';
// Tasks of editor extensions: task providers, the task classes extensions build them with, and runs.
// The interface runs every task (a shell or a process in a terminal of its own); a custom execution's
// terminal is implemented by the extension (a pseudoterminal), whose input and output travel through
// the host as the other extension-implemented terminals do ("terminal.ptyWrite" out,
// "terminal.ptyOpen", "terminal.ptyInput", "terminal.ptyResize", "terminal.ptyClose" in).

// Tasks handed to the interface are remembered by id so a run or a resolve can find them again; the
// oldest are forgotten past this many.
const REMEMBERED_TASKS = 2000;

class TaskGroup {
  constructor(id, label) {
    this.id = id;
    this.label = label;
    this.isDefault = undefined;
  }
}
TaskGroup.Clean = new TaskGroup('clean', 'Clean');
TaskGroup.Build = new TaskGroup('build', 'Build');
TaskGroup.Rebuild = new TaskGroup('rebuild', 'Rebuild');
TaskGroup.Test = new TaskGroup('test', 'Test');

const TaskScope = { Global: 1, Workspace: 2 };
const TaskRevealKind = { Always: 1, Silent: 2, Never: 3 };
const TaskPanelKind = { Shared: 1, Dedicated: 2, New: 3 };
const ShellQuoting = { Escape: 1, Strong: 2, Weak: 3 };

class ShellExecution {
  // (commandLine, options) or (command, args, options)
  constructor(commandOrLine, argsOrOptions, options) {
    if (Array.isArray(argsOrOptions)) {
      this.command = commandOrLine;
      this.args = argsOrOptions;
      this.options = options;
    } else {
      this.commandLine = commandOrLine;
      this.options = argsOrOptions;
    }
  }
}

class ProcessExecution {
  // (process, options) or (process, args, options)
  constructor(processPath, argsOrOptions, options) {
    this.process = processPath;
    if (Array.isArray(argsOrOptions)) {
      this.args = argsOrOptions;
      this.options = options;
    } else {
      this.args = [];
      this.options = argsOrOptions;
    }
  }
}

class CustomExecution {
  constructor(callback) {
    if (typeof callback !== 'function') throw new Error('a custom execution needs a callback');
    this.callback = callback;
  }
}

class Task {
  // (definition, scope, name, source, execution, problemMatchers), or the older form without a scope.
  constructor(definition, scopeOrName, nameOrSource, sourceOrExecution, executionOrMatchers, problemMatchers) {
    this.definition = definition || { type: '' };
    if (typeof scopeOrName === 'string') {
      this.scope = TaskScope.Workspace;
      this.name = scopeOrName;
      this.source = nameOrSource;
      this.execution = sourceOrExecution;
      this.problemMatchers = executionOrMatchers;
    } else {
      this.scope = scopeOrName;
      this.name = nameOrSource;
      this.source = sourceOrExecution;
      this.execution = executionOrMatchers;
      this.problemMatchers = problemMatchers;
    }
    this.group = undefined;
    this.detail = undefined;
    this.isBackground = false;
    this.presentationOptions = {};
    this.runOptions = {};
  }
}

const quotedText = (value) => (value && typeof value === 'object' && 'value' in value ? String(value.value) : String(value));

function optionsRecord(options) {
  if (!options || typeof options !== 'object') return null;
  const record = {};
  if (typeof options.cwd === 'string') record.cwd = options.cwd;
  if (options.env && typeof options.env === 'object') {
    record.env = Object.fromEntries(Object.entries(options.env).map(([key, value]) => [key, value === null || value === undefined ? null : String(value)]));
  }
  if (typeof options.executable === 'string') record.executable = options.executable;
  if (Array.isArray(options.shellArgs)) record.shellArgs = options.shellArgs.map(String);
  return record;
}

function executionRecord(execution) {
  if (execution instanceof CustomExecution || (execution && typeof execution.callback === 'function')) return { kind: 'custom' };
  if (execution instanceof ProcessExecution || (execution && typeof execution.process === 'string')) {
    return { kind: 'process', process: String(execution.process), args: (execution.args || []).map(quotedText), options: optionsRecord(execution.options) };
  }
  if (execution && (typeof execution.commandLine === 'string' || execution.command !== undefined)) {
    const record = { kind: 'shell', options: optionsRecord(execution.options) };
    if (typeof execution.commandLine === 'string') record.commandLine = execution.commandLine;
    else {
      record.command = quotedText(execution.command);
      record.args = (execution.args || []).map(quotedText);
    }
    return record;
  }
  return null;
}

function install(deps) {
  const { request, notify, requestHandlers, notificationHandlers, log, host, activateByEvent, EventEmitter, Disposable } = deps;

  const providers = []; // {type, provider, ext}
  const known = new Map(); // task id -> Task
  const ids = new WeakMap(); // Task -> id
  const executions = new Map(); // run id -> TaskExecution
  const ptys = new Map(); // terminal id -> {pty, opened, subscriptions}
  const openedEarly = new Map(); // terminal id -> dimensions, for a pane that opened before its pty was made
  let taskCounter = 0;

  const startTask = new EventEmitter();
  const endTask = new EventEmitter();
  const startProcess = new EventEmitter();
  const endProcess = new EventEmitter();

  function taskId(task) {
    let id = ids.get(task);
    if (id) return id;
    id = `task-${++taskCounter}`;
    ids.set(task, id);
    known.set(id, task);
    if (known.size > REMEMBERED_TASKS) known.delete(known.keys().next().value);
    return id;
  }

  function taskRecord(task, extensionId) {
    const group = task.group instanceof TaskGroup || (task.group && typeof task.group.id === 'string') ? task.group.id : null;
    return {
      id: taskId(task),
      label: String(task.name || ''),
      type: task.definition && typeof task.definition.type === 'string' ? task.definition.type : '',
      definition: task.definition || {},
      source: String(task.source || ''),
      detail: typeof task.detail === 'string' ? task.detail : null,
      group,
      isBackground: !!task.isBackground,
      extensionId: extensionId || null,
      execution: executionRecord(task.execution),
    };
  }

  // A task the interface names: one the host handed out, else one made from the record as it stands.
  function taskOf(record) {
    if (record && typeof record.id === 'string' && known.has(record.id)) return known.get(record.id);
    const r = record && typeof record === 'object' ? record : {};
    let execution;
    const e = r.execution || {};
    if (e.kind === 'process') execution = new ProcessExecution(String(e.process), e.args || [], e.options || undefined);
    else if (e.kind === 'shell') execution = e.commandLine !== undefined ? new ShellExecution(String(e.commandLine), e.options || undefined) : new ShellExecution(String(e.command), e.args || [], e.options || undefined);
    const task = new Task(r.definition || { type: r.type || '' }, TaskScope.Workspace, String(r.label || ''), String(r.source || ''), execution);
    if (typeof r.group === 'string') task.group = [TaskGroup.Build, TaskGroup.Test, TaskGroup.Clean, TaskGroup.Rebuild].find((g) => g.id === r.group);
    if (typeof r.id === 'string') {
      ids.set(task, r.id);
      known.set(r.id, task);
    }
    return task;
  }

  async function activateTaskTypes(type) {
    if (type) return activateByEvent(`onTaskType:${type}`);
    const types = new Set();
    for (const ext of host.extensions.values()) {
      const definitions = ext.manifest.contributes && ext.manifest.contributes.taskDefinitions;
      for (const d of Array.isArray(definitions) ? definitions : []) if (d && typeof d.type === 'string') types.add(d.type);
    }
    await Promise.all([...types].map((t) => activateByEvent(`onTaskType:${t}`)));
  }

  async function provideTasks(type) {
    await activateTaskTypes(type).catch(() => {});
    const out = [];
    for (const entry of providers) {
      if (type && entry.type !== type) continue;
      try {
        const list = await entry.provider.provideTasks(undefined);
        for (const task of Array.isArray(list) ? list : []) if (task instanceof Task || (task && task.definition)) out.push(taskRecord(task, entry.ext && entry.ext.id));
      } catch (error) {
        log('error', `The task provider for "${entry.type}" failed: ${error && error.message}`);
      }
    }
    return out;
  }

  requestHandlers.set('tasks.provide', (type) => provideTasks(typeof type === 'string' && type ? type : null));

  requestHandlers.set('tasks.resolve', async (record) => {
    const type = record && (record.type || (record.definition && record.definition.type));
    if (!type) return null;
    await activateTaskTypes(type).catch(() => {});
    for (const entry of providers.filter((e) => e.type === type)) {
      if (typeof entry.provider.resolveTask !== 'function') continue;
      const resolved = await entry.provider.resolveTask(taskOf(record), undefined);
      if (resolved) return taskRecord(resolved, entry.ext && entry.ext.id);
    }
    return null;
  });

  requestHandlers.set('tasks.startCustom', async (id, terminalId) => {
    const task = known.get(String(id));
    if (!task) throw new Error('the task is no longer known to the extension host');
    const execution = task.execution;
    if (!execution || typeof execution.callback !== 'function') throw new Error(`the task "${task.name}" has no custom execution`);
    const pty = await execution.callback(task.definition);
    if (!pty || typeof pty.open !== 'function' || !pty.onDidWrite) throw new Error(`the task "${task.name}" gave no terminal to run in`);
    attachPty(String(terminalId), pty);
    return null;
  });

  function attachPty(id, pty) {
    const subscriptions = [];
    const entry = { pty, opened: false, subscriptions };
    ptys.set(id, entry);
    subscriptions.push(pty.onDidWrite((data) => notify('terminal.ptyWrite', id, String(data))));
    if (pty.onDidClose) {
      subscriptions.push(
        pty.onDidClose((code) => {
          notify('terminal.ptyExit', id, typeof code === 'number' ? code : 0);
          detachPty(id);
        }),
      );
    }
    if (pty.onDidChangeName) subscriptions.push(pty.onDidChangeName((name) => notify('terminal.ptyName', id, String(name))));
    if (openedEarly.has(id)) {
      const dimensions = openedEarly.get(id);
      openedEarly.delete(id);
      openPty(entry, dimensions);
    }
  }

  function detachPty(id) {
    const entry = ptys.get(id);
    if (!entry) return;
    ptys.delete(id);
    for (const subscription of entry.subscriptions) if (subscription && subscription.dispose) subscription.dispose();
  }

  function openPty(entry, dimensions) {
    if (entry.opened) return;
    entry.opened = true;
    try {
      entry.pty.open(dimensions && typeof dimensions === 'object' ? { columns: Number(dimensions.columns) || 80, rows: Number(dimensions.rows) || 24 } : undefined);
    } catch (error) {
      log('error', `a task's terminal failed to open: ${error && error.message}`);
    }
  }

  // Terminals this module does not own go to whoever handled these notifications before.
  function chain(method, mine) {
    const before = notificationHandlers.get(method);
    notificationHandlers.set(method, (id, ...rest) => {
      const entry = ptys.get(String(id));
      if (mine(String(id), entry, ...rest) === false && before) before(id, ...rest);
    });
  }
  chain('terminal.ptyOpen', (id, entry, dimensions) => {
    if (entry) return openPty(entry, dimensions);
    openedEarly.set(id, dimensions);
    if (openedEarly.size > 100) openedEarly.delete(openedEarly.keys().next().value);
    return false;
  });
  chain('terminal.ptyInput', (id, entry, data) => {
    if (!entry) return false;
    if (typeof entry.pty.handleInput === 'function') entry.pty.handleInput(String(data));
    return true;
  });
  chain('terminal.ptyResize', (id, entry, dimensions) => {
    if (!entry) return false;
    if (typeof entry.pty.setDimensions === 'function' && dimensions) entry.pty.setDimensions({ columns: Number(dimensions.columns), rows: Number(dimensions.rows) });
    return true;
  });
  chain('terminal.ptyClose', (id, entry) => {
    if (!entry) return false;
    detachPty(id);
    if (typeof entry.pty.close === 'function') entry.pty.close();
    return true;
  });

  function executionOf(runId, record) {
    let execution = executions.get(runId);
    if (!execution) {
      execution = { task: taskOf(record), terminate: () => request('tasks.terminate', runId).then(() => undefined) };
      executions.set(runId, execution);
    }
    return execution;
  }

  notificationHandlers.set('tasks.started', (runId, record, processId) => {
    const execution = executionOf(String(runId), record);
    startTask.fire({ execution });
    if (typeof processId === 'number') startProcess.fire({ execution, processId });
  });
  notificationHandlers.set('tasks.ended', (runId, exitCode) => {
    const id = String(runId);
    const execution = executions.get(id);
    if (!execution) return;
    executions.delete(id);
    endProcess.fire({ execution, exitCode: typeof exitCode === 'number' ? exitCode : undefined });
    endTask.fire({ execution });
  });

  function tasksApi(ext) {
    return {
      registerTaskProvider(type, provider) {
        if (!provider || typeof provider.provideTasks !== 'function') throw new Error('a task provider needs provideTasks');
        const entry = { type: String(type), provider, ext };
        providers.push(entry);
        return new Disposable(() => {
          const index = providers.indexOf(entry);
          if (index >= 0) providers.splice(index, 1);
        });
      },
      async fetchTasks(filter) {
        const records = await request('tasks.fetch', filter && typeof filter.type === 'string' ? { type: filter.type } : null);
        return (Array.isArray(records) ? records : []).map(taskOf);
      },
      async executeTask(task) {
        const record = taskRecord(task, ext && ext.id);
        const runId = String(await request('tasks.execute', record));
        return executionOf(runId, record);
      },
      get taskExecutions() {
        return [...executions.values()];
      },
      onDidStartTask: startTask.event,
      onDidEndTask: endTask.event,
      onDidStartTaskProcess: startProcess.event,
      onDidEndTaskProcess: endProcess.event,
    };
  }

  return {
    tasksApi,
    types: { Task, TaskGroup, TaskScope, TaskRevealKind, TaskPanelKind, ShellExecution, ProcessExecution, CustomExecution, ShellQuoting },
  };
}

module.exports = { install };
