'use strict';
// The host's window services for extensions: quick picks and input boxes, progress, status bar and
// language status items, open and save dialogs, the clipboard, opening links, and the user's own
// shell terminals as `window.terminals`.
//
// The interface draws all of these; the host keeps each item's state, sends what changed (coalesced
// to one message per item and turn of the event loop) and turns what the user did back into the
// extension's events.

const ProgressLocation = { SourceControl: 1, Window: 10, Notification: 15 };
const StatusBarAlignment = { Left: 1, Right: 2 };
const QuickPickItemKind = { Separator: -1, Default: 0 };
const LanguageStatusSeverity = { Information: 0, Warning: 1, Error: 2 };
const InputBoxValidationSeverity = { Info: 1, Warning: 2, Error: 3 };

class ThemeColor {
  constructor(id) {
    this.id = id;
  }
}

function install(deps) {
  const { request, notify, notificationHandlers, log, EventEmitter, Disposable, CancellationTokenSource, Uri, ThemeIcon, commandRefs } = deps;

  let counter = 0;
  const nextHandle = (kind) => `${kind}${++counter}`;

  // ---------------------------------------------------------------- icons, texts and commands

  function iconRecord(icon) {
    if (!icon) return null;
    if (icon instanceof ThemeIcon || (typeof icon.id === 'string' && !(icon instanceof Uri))) return { id: icon.id };
    return null;
  }

  function plainText(value) {
    if (typeof value === 'string') return value;
    if (value && typeof value.value === 'string') return value.value;
    return '';
  }

  // A command given as an id or as {command, arguments}: run by reference so the interface never
  // carries the arguments, which may be objects it could not send back.
  let refCounter = 0;
  function commandRecord(command, previousRef) {
    if (previousRef) commandRefs.delete(previousRef);
    if (!command) return null;
    const id = typeof command === 'string' ? command : command.command;
    if (typeof id !== 'string' || !id) return null;
    const args = typeof command === 'object' && Array.isArray(command.arguments) ? command.arguments : [];
    const ref = `w${++refCounter}`;
    commandRefs.set(ref, { id, args });
    return { id, title: typeof command === 'object' ? String(command.title || '') : '', ref };
  }

  // Calls `send` once per turn however many properties changed in it.
  function coalesced(send) {
    let queued = false;
    return () => {
      if (queued) return;
      queued = true;
      setImmediate(() => {
        queued = false;
        send();
      });
    };
  }

  // ---------------------------------------------------------------- quick input

  const inputs = new Map(); // handle -> {event(kind, payload)}

  const QuickInputButtons = { Back: { iconPath: new ThemeIcon('arrow-left'), tooltip: 'Back' } };

  function buttonRecords(buttons) {
    return (Array.isArray(buttons) ? buttons : []).map((button) => ({
      icon: iconRecord(button && button.iconPath) || { id: button === QuickInputButtons.Back ? 'arrow-left' : 'circle' },
      tooltip: button && button.tooltip !== undefined ? String(button.tooltip) : '',
      back: button === QuickInputButtons.Back,
    }));
  }

  function itemRecords(items) {
    return items.map((item, index) => {
      const label = typeof item === 'string' ? item : String((item && item.label) || '');
      const record = { index, label };
      if (item && typeof item === 'object') {
        if (item.kind === QuickPickItemKind.Separator) record.separator = true;
        if (typeof item.description === 'string') record.description = item.description;
        if (typeof item.detail === 'string') record.detail = item.detail;
        if (item.picked) record.picked = true;
        if (item.alwaysShow) record.alwaysShow = true;
        if (Array.isArray(item.buttons) && item.buttons.length) record.buttons = buttonRecords(item.buttons);
        const icon = iconRecord(item.iconPath);
        if (icon) record.icon = icon;
      }
      return record;
    });
  }

  // The state of one quick pick or input box, as `createQuickPick` and `createInputBox` give it.
  // `fields` lists the properties the interface draws; setting one while shown sends an update.
  function quickInput(type, fields) {
    const handle = nextHandle('q');
    const state = { ...fields, title: undefined, step: undefined, totalSteps: undefined, enabled: true, busy: false, ignoreFocusOut: false, buttons: [] };
    const emitters = {
      value: new EventEmitter(),
      accept: new EventEmitter(),
      button: new EventEmitter(),
      hide: new EventEmitter(),
      active: new EventEmitter(),
      selection: new EventEmitter(),
      itemButton: new EventEmitter(),
    };
    let shown = false;
    let disposed = false;
    let dirty = new Set();
    const wire = (key, value) => {
      if (key === 'items') return itemRecords(value);
      if (key === 'buttons') return buttonRecords(value);
      if (key === 'activeItems' || key === 'selectedItems') return value.map((item) => state.items.indexOf(item)).filter((i) => i >= 0);
      if (key === 'validationMessage') return plainText(value);
      if (key === 'prompt') return value === undefined ? '' : String(value);
      return value === undefined ? null : value;
    };
    const record = () => {
      const out = { type };
      for (const key of Object.keys(state)) out[key] = wire(key, state[key]);
      return out;
    };
    const flush = coalesced(() => {
      if (!shown || disposed || !dirty.size) return;
      const patch = {};
      for (const key of dirty) patch[key] = wire(key, state[key]);
      dirty = new Set();
      notify('window.quickInput.update', handle, patch);
    });
    const object = {
      show() {
        if (disposed || shown) return;
        shown = true;
        dirty = new Set();
        inputs.set(handle, internals);
        notify('window.quickInput.show', handle, record());
      },
      hide() {
        if (!shown) return;
        notify('window.quickInput.hide', handle);
        hidden();
      },
      dispose() {
        if (disposed) return;
        object.hide();
        disposed = true;
        Object.values(emitters).forEach((emitter) => emitter.dispose());
      },
      onDidChangeValue: emitters.value.event,
      onDidAccept: emitters.accept.event,
      onDidTriggerButton: emitters.button.event,
      onDidHide: emitters.hide.event,
    };
    if (type === 'quickPick') {
      object.onDidChangeActive = emitters.active.event;
      object.onDidChangeSelection = emitters.selection.event;
      object.onDidTriggerItemButton = emitters.itemButton.event;
    }
    for (const key of Object.keys(state)) {
      Object.defineProperty(object, key, {
        enumerable: true,
        get: () => state[key],
        set: (value) => {
          state[key] = (key === 'items' || key === 'activeItems' || key === 'selectedItems' || key === 'buttons') ? [...(value || [])] : value;
          // A new list of items leaves nothing active or selected that is no longer in it.
          if (key === 'items') {
            state.activeItems = state.activeItems.filter((item) => state.items.includes(item));
            state.selectedItems = state.selectedItems.filter((item) => state.items.includes(item));
          }
          dirty.add(key);
          flush();
        },
      });
    }
    function hidden() {
      if (!shown) return;
      shown = false;
      inputs.delete(handle);
      emitters.hide.fire({});
    }
    // What the interface reports the user did.
    const internals = {
      event(kind, payload) {
        const itemsOf = (indexes) => (Array.isArray(indexes) ? indexes : []).map((i) => state.items[i]).filter((item) => item !== undefined);
        if (kind === 'value') {
          state.value = String(payload ?? '');
          emitters.value.fire(state.value);
        } else if (kind === 'active' && type === 'quickPick') {
          state.activeItems = itemsOf(payload);
          emitters.active.fire(state.activeItems);
        } else if (kind === 'selection' && type === 'quickPick') {
          state.selectedItems = itemsOf(payload);
          emitters.selection.fire(state.selectedItems);
        } else if (kind === 'accept') {
          // The interface says what was active and selected when the user accepted, so the answer
          // does not depend on events it may have coalesced.
          if (type === 'quickPick' && payload && typeof payload === 'object') {
            if (Array.isArray(payload.active)) state.activeItems = itemsOf(payload.active);
            if (Array.isArray(payload.selection)) {
              state.selectedItems = itemsOf(payload.selection);
              emitters.selection.fire(state.selectedItems);
            }
          }
          if (type === 'inputBox' && payload && typeof payload === 'object' && typeof payload.value === 'string') state.value = payload.value;
          emitters.accept.fire();
        } else if (kind === 'button') {
          const button = state.buttons[Number(payload)];
          if (button) emitters.button.fire(button);
        } else if (kind === 'itemButton' && type === 'quickPick') {
          const item = state.items[payload && payload.item];
          const button = item && Array.isArray(item.buttons) ? item.buttons[payload.button] : undefined;
          if (button) emitters.itemButton.fire({ item, button });
        } else if (kind === 'hidden') {
          hidden();
        }
      },
    };
    return object;
  }

  function createQuickPick() {
    return quickInput('quickPick', {
      value: '',
      placeholder: undefined,
      items: [],
      activeItems: [],
      selectedItems: [],
      canSelectMany: false,
      matchOnDescription: false,
      matchOnDetail: false,
      keepScrollPosition: false,
    });
  }

  function createInputBox() {
    return quickInput('inputBox', {
      value: '',
      valueSelection: undefined,
      placeholder: undefined,
      password: false,
      prompt: undefined,
      validationMessage: undefined,
    });
  }

  function whenCancelled(token, run) {
    if (!token) return;
    if (token.isCancellationRequested) run();
    else if (typeof token.onCancellationRequested === 'function') token.onCancellationRequested(run);
  }

  async function showQuickPick(itemsOrPromise, options, token) {
    const opts = options || {};
    const pick = createQuickPick();
    pick.title = opts.title;
    pick.placeholder = opts.placeHolder ?? opts.placeholder;
    pick.canSelectMany = !!opts.canPickMany;
    pick.matchOnDescription = !!opts.matchOnDescription;
    pick.matchOnDetail = !!opts.matchOnDetail;
    pick.ignoreFocusOut = !!opts.ignoreFocusOut;
    pick.busy = true;
    pick.show();
    return new Promise((resolve, reject) => {
      let done = false;
      const finish = (value) => {
        if (done) return;
        done = true;
        resolve(value);
        pick.dispose();
      };
      pick.onDidHide(() => finish(undefined));
      whenCancelled(token, () => finish(undefined));
      Promise.resolve(itemsOrPromise).then(
        (items) => {
          if (done) return;
          const list = Array.isArray(items) ? items : [];
          pick.items = list;
          if (opts.canPickMany) pick.selectedItems = list.filter((item) => item && typeof item === 'object' && item.picked);
          pick.busy = false;
        },
        (error) => {
          done = true;
          pick.dispose();
          reject(error);
        },
      );
      if (typeof opts.onDidSelectItem === 'function') {
        pick.onDidChangeActive((active) => {
          if (active[0] !== undefined) opts.onDidSelectItem(active[0]);
        });
      }
      pick.onDidAccept(() => {
        if (pick.busy) return;
        if (opts.canPickMany) return finish([...pick.selectedItems]);
        const chosen = pick.activeItems[0] ?? pick.selectedItems[0];
        if (chosen === undefined) return;
        finish(chosen);
      });
    });
  }

  // The message the extension's check gives for a value: a text or {message, severity}; empty is fine.
  async function validation(validate, value) {
    if (typeof validate !== 'function') return '';
    try {
      const answer = await validate(value);
      if (!answer) return '';
      return typeof answer === 'string' ? answer : plainText(answer.message);
    } catch (error) {
      return (error && error.message) || String(error);
    }
  }

  function showInputBox(options, token) {
    const opts = options || {};
    const box = createInputBox();
    box.title = opts.title;
    box.value = opts.value ?? '';
    box.valueSelection = opts.valueSelection;
    box.placeholder = opts.placeHolder ?? opts.placeholder;
    box.prompt = opts.prompt;
    box.password = !!opts.password;
    box.ignoreFocusOut = !!opts.ignoreFocusOut;
    return new Promise((resolve) => {
      let done = false;
      // Answers that arrive out of order are dropped: only the check of the latest value counts.
      let checked = 0;
      const check = async (value) => {
        const mine = ++checked;
        const message = await validation(opts.validateInput, value);
        if (mine === checked && !done) box.validationMessage = message || undefined;
        return message;
      };
      const finish = (value) => {
        if (done) return;
        done = true;
        resolve(value);
        box.dispose();
      };
      box.onDidHide(() => finish(undefined));
      whenCancelled(token, () => finish(undefined));
      box.onDidChangeValue((value) => void check(value));
      box.onDidAccept(async () => {
        const value = box.value;
        // An invalid value is not accepted: the box stays open with the message.
        if (await check(value)) return;
        finish(value);
      });
      box.show();
      if (box.value) void check(box.value);
    });
  }

  notificationHandlers.set('quickInput.event', (handle, kind, payload) => {
    const input = inputs.get(String(handle));
    if (input) input.event(String(kind), payload);
  });

  // ---------------------------------------------------------------- progress

  const progresses = new Map(); // handle -> CancellationTokenSource

  function locationOf(location) {
    if (location === ProgressLocation.Notification || location === ProgressLocation.SourceControl || location === ProgressLocation.Window) return location;
    if (location && typeof location === 'object' && typeof location.viewId === 'string') return { viewId: location.viewId };
    return ProgressLocation.Window;
  }

  async function withProgress(extensionId, options, task) {
    const opts = options || {};
    const handle = nextHandle('p');
    const cancel = new CancellationTokenSource();
    progresses.set(handle, cancel);
    notify('window.progress.start', handle, {
      location: locationOf(opts.location),
      title: opts.title === undefined ? null : String(opts.title),
      cancellable: !!opts.cancellable,
      extensionId,
    });
    const progress = {
      report(value) {
        if (!progresses.has(handle) || !value) return;
        const update = {};
        if (value.message !== undefined) update.message = String(value.message);
        if (typeof value.increment === 'number' && Number.isFinite(value.increment)) update.increment = value.increment;
        notify('window.progress.report', handle, update);
      },
    };
    try {
      return await task(progress, cancel.token);
    } finally {
      progresses.delete(handle);
      cancel.dispose();
      notify('window.progress.end', handle);
    }
  }

  notificationHandlers.set('progress.cancel', (handle) => {
    const cancel = progresses.get(String(handle));
    if (cancel) cancel.cancel();
  });

  // ---------------------------------------------------------------- status bar and language status

  // An item whose properties are sent as one record to `method` while it is shown; hidden or disposed
  // it is sent as null, which removes it.
  function statusItem(method, extensionId, initial, toRecord) {
    const handle = nextHandle('s');
    const state = { ...initial };
    let visible = false;
    let disposed = false;
    let commandRef = null;
    const send = coalesced(() => {
      if (disposed) return;
      if (!visible) return notify(method, handle, null);
      const command = commandRecord(state.command, commandRef);
      commandRef = command ? command.ref : null;
      notify(method, handle, { ...toRecord(state), command, extensionId });
    });
    const object = {
      show() {
        visible = true;
        send();
      },
      hide() {
        visible = false;
        send();
      },
      dispose() {
        if (disposed) return;
        disposed = true;
        if (commandRef) commandRefs.delete(commandRef);
        notify(method, handle, null);
      },
    };
    for (const key of Object.keys(state)) {
      Object.defineProperty(object, key, {
        enumerable: true,
        get: () => state[key],
        set: (value) => {
          state[key] = value;
          if (visible) send();
        },
      });
    }
    return { object, show: object.show };
  }

  const colorOf = (value) => (value instanceof ThemeColor || (value && typeof value.id === 'string') ? { id: value.id } : typeof value === 'string' ? value : null);

  function createStatusBarItem(extensionId, first, second, third) {
    // Two forms: (alignment, priority) and (id, alignment, priority).
    const withId = typeof first === 'string';
    const alignment = withId ? second : first;
    const priority = withId ? third : second;
    const id = withId ? first : `${extensionId || 'host'}.status.${counter + 1}`;
    const { object } = statusItem(
      'window.statusBar.set',
      extensionId,
      { text: '', tooltip: undefined, color: undefined, backgroundColor: undefined, command: undefined, name: undefined, accessibilityInformation: undefined },
      (state) => ({
        id,
        name: state.name === undefined ? null : String(state.name),
        text: String(state.text ?? ''),
        tooltip: state.tooltip === undefined ? null : plainText(state.tooltip),
        color: colorOf(state.color),
        backgroundColor: colorOf(state.backgroundColor),
        alignment: alignment === StatusBarAlignment.Right ? 2 : 1,
        priority: typeof priority === 'number' && Number.isFinite(priority) ? priority : 0,
        ariaLabel: state.accessibilityInformation && typeof state.accessibilityInformation.label === 'string' ? state.accessibilityInformation.label : null,
      }),
    );
    Object.defineProperty(object, 'id', { value: id, enumerable: true });
    Object.defineProperty(object, 'alignment', { value: alignment === StatusBarAlignment.Right ? 2 : 1, enumerable: true });
    Object.defineProperty(object, 'priority', { value: priority, enumerable: true });
    return object;
  }

  // The languages a selector names: a language id, {language}, or a list of these.
  function selectorLanguages(selector) {
    const list = Array.isArray(selector) ? selector : [selector];
    return list.map((entry) => (typeof entry === 'string' ? entry : entry && entry.language)).filter((language) => typeof language === 'string');
  }

  function createLanguageStatusItem(extensionId, id, selector) {
    const { object, show } = statusItem(
      'window.languageStatus.set',
      extensionId,
      { name: undefined, text: '', detail: undefined, severity: LanguageStatusSeverity.Information, command: undefined, busy: false, selector, accessibilityInformation: undefined },
      (state) => ({
        id: String(id),
        name: state.name === undefined ? null : String(state.name),
        text: String(state.text ?? ''),
        detail: state.detail === undefined ? null : String(state.detail),
        severity: state.severity === 1 || state.severity === 2 ? state.severity : 0,
        busy: !!state.busy,
        languages: selectorLanguages(state.selector),
      }),
    );
    Object.defineProperty(object, 'id', { value: String(id), enumerable: true });
    // A language status item shows from its creation, as extensions expect.
    show();
    return object;
  }

  // ---------------------------------------------------------------- dialogs, clipboard, links

  const uriText = (uri) => (uri === undefined || uri === null ? null : String(uri));

  async function showOpenDialog(options) {
    const opts = options || {};
    const answer = await request('window.showOpenDialog', {
      title: opts.title === undefined ? null : String(opts.title),
      openLabel: opts.openLabel === undefined ? null : String(opts.openLabel),
      defaultUri: uriText(opts.defaultUri),
      canSelectFiles: opts.canSelectFiles !== false,
      canSelectFolders: !!opts.canSelectFolders,
      canSelectMany: !!opts.canSelectMany,
      filters: opts.filters && typeof opts.filters === 'object' ? opts.filters : null,
    });
    if (!Array.isArray(answer) || !answer.length) return undefined;
    return answer.map((text) => Uri.parse(String(text)));
  }

  async function showSaveDialog(options) {
    const opts = options || {};
    const answer = await request('window.showSaveDialog', {
      title: opts.title === undefined ? null : String(opts.title),
      saveLabel: opts.saveLabel === undefined ? null : String(opts.saveLabel),
      defaultUri: uriText(opts.defaultUri),
      filters: opts.filters && typeof opts.filters === 'object' ? opts.filters : null,
    });
    return typeof answer === 'string' && answer ? Uri.parse(answer) : undefined;
  }

  const clipboard = {
    readText: async () => {
      const text = await request('window.clipboard.read');
      return typeof text === 'string' ? text : '';
    },
    writeText: async (text) => {
      await request('window.clipboard.write', String(text ?? ''));
    },
  };

  const openExternal = async (uri) => (await request('window.openExternal', String(uri))) === true;

  // ---------------------------------------------------------------- the user's terminals

  const terminals = new Map(); // id -> Terminal
  let activeTerminal;
  const terminalOpened = new EventEmitter();
  const terminalClosed = new EventEmitter();
  const activeTerminalChanged = new EventEmitter();

  function terminalObject(record) {
    const id = String(record.id);
    const terminal = {
      name: String(record.name || 'Terminal'),
      processId: Promise.resolve(typeof record.pid === 'number' ? record.pid : undefined),
      creationOptions: Object.freeze({ name: record.name || undefined }),
      exitStatus: undefined,
      state: { isInteractedWith: false },
      sendText: (text, addNewLine) => {
        void request('terminal.sendText', id, String(text), addNewLine !== false).catch((error) => log('warn', `sendText: ${error.message}`));
      },
      show: () => notify('terminal.show', id),
      hide: () => {},
      dispose: () => {
        void request('terminal.dispose', id).catch(() => {});
      },
    };
    return terminal;
  }

  // Terminals an extension created: a shell the page starts, or one whose process the extension
  // implements (`pty`). The page answers with the shell's session, which it also reports as one of
  // the user's terminals; that report and its end are this terminal's, not a second one.
  const created = new Map(); // id -> {terminal, pty, session, subscriptions}
  let createdCounter = 0;

  function closeCreated(id, code) {
    const entry = created.get(id);
    if (!entry) return;
    created.delete(id);
    entry.subscriptions.forEach((item) => item && typeof item.dispose === 'function' && item.dispose());
    terminals.delete(id);
    entry.terminal.exitStatus = Object.freeze({ code: typeof code === 'number' ? code : undefined, reason: 0 });
    terminalClosed.fire(entry.terminal);
    if (activeTerminal === entry.terminal) {
      activeTerminal = undefined;
      activeTerminalChanged.fire(undefined);
    }
  }

  function createTerminal(extensionId, first, shellPath, shellArgs) {
    const options = first && typeof first === 'object' ? first : { name: first, shellPath, shellArgs };
    const id = `ext:${++createdCounter}`;
    const pty = options.pty && typeof options.pty.open === 'function' ? options.pty : null;
    const terminal = terminalObject({ id, name: options.name || 'Terminal' });
    terminal.creationOptions = Object.freeze({ ...options });
    let pidKnown;
    terminal.processId = new Promise((resolve) => (pidKnown = resolve));
    const entry = { terminal, pty, session: null, subscriptions: [] };
    created.set(id, entry);
    terminals.set(id, terminal);
    if (pty) {
      const watch = (event, run) => typeof event === 'function' && entry.subscriptions.push(event(run));
      watch(pty.onDidWrite, (data) => notify('terminal.ptyWrite', id, String(data)));
      watch(pty.onDidChangeName, (name) => {
        terminal.name = String(name);
        notify('terminal.ptyName', id, terminal.name);
      });
      watch(pty.onDidClose, (code) => {
        notify('terminal.ptyExit', id, typeof code === 'number' ? code : 0);
        closeCreated(id, typeof code === 'number' ? code : undefined);
      });
    }
    const cwd = options.cwd instanceof Uri ? options.cwd.fsPath : options.cwd;
    request('terminal.create', id, extensionId, {
      name: options.name === undefined ? null : String(options.name),
      shellPath: typeof options.shellPath === 'string' ? options.shellPath : null,
      shellArgs: Array.isArray(options.shellArgs) || typeof options.shellArgs === 'string' ? options.shellArgs : null,
      cwd: typeof cwd === 'string' ? cwd : null,
      env: options.env && typeof options.env === 'object' ? options.env : null,
      pty: !!pty,
      hideFromUser: !!options.hideFromUser,
    }).then(
      (answer) => {
        pidKnown(answer && typeof answer.pid === 'number' ? answer.pid : undefined);
        if (answer && typeof answer.session === 'number') entry.session = `session:${answer.session}`;
      },
      (error) => {
        pidKnown(undefined);
        log('warn', `a terminal could not start: ${error && error.message}`);
        closeCreated(id, undefined);
      },
    );
    terminalOpened.fire(terminal);
    return terminal;
  }

  const createdOfSession = (sessionId) => [...created.values()].find((entry) => entry.session === sessionId);

  notificationHandlers.set('terminal.ptyOpen', (id, dimensions) => {
    const entry = created.get(String(id));
    if (entry && entry.pty) entry.pty.open(dimensions && typeof dimensions === 'object' ? dimensions : undefined);
  });
  notificationHandlers.set('terminal.ptyInput', (id, data) => {
    const entry = created.get(String(id));
    if (entry && entry.pty && typeof entry.pty.handleInput === 'function') entry.pty.handleInput(String(data));
  });
  notificationHandlers.set('terminal.ptyResize', (id, dimensions) => {
    const entry = created.get(String(id));
    if (entry && entry.pty && typeof entry.pty.setDimensions === 'function' && dimensions) entry.pty.setDimensions(dimensions);
  });
  notificationHandlers.set('terminal.ptyClose', (id) => {
    const entry = created.get(String(id));
    if (!entry) return;
    if (entry.pty && typeof entry.pty.close === 'function') entry.pty.close();
    closeCreated(String(id), undefined);
  });

  notificationHandlers.set('terminal.opened', (record) => {
    if (!record || typeof record !== 'object' || record.id === undefined || record.id === null) return;
    const id = String(record.id);
    if (terminals.has(id) || createdOfSession(id)) return;
    const terminal = terminalObject(record);
    terminals.set(id, terminal);
    terminalOpened.fire(terminal);
    if (record.active) {
      activeTerminal = terminal;
      activeTerminalChanged.fire(terminal);
    }
  });

  notificationHandlers.set('terminal.closed', (id, code) => {
    const mine = createdOfSession(String(id));
    if (mine) return closeCreated([...created.entries()].find(([, entry]) => entry === mine)[0], code);
    const terminal = terminals.get(String(id));
    if (!terminal) return;
    terminals.delete(String(id));
    terminal.exitStatus = Object.freeze({ code: typeof code === 'number' ? code : undefined, reason: 0 });
    terminalClosed.fire(terminal);
    if (activeTerminal === terminal) {
      activeTerminal = undefined;
      activeTerminalChanged.fire(undefined);
    }
  });

  // ---------------------------------------------------------------- into each extension's API

  // Adds the window services to one extension's `vscode` module.
  function extend(api, ext) {
    const extensionId = ext ? ext.id : null;
    const window = api.window;
    const members = {
      showQuickPick,
      showInputBox,
      createQuickPick,
      createInputBox,
      withProgress: (options, task) => withProgress(extensionId, options, task),
      createStatusBarItem: (first, second, third) => createStatusBarItem(extensionId, first, second, third),
      showOpenDialog,
      showSaveDialog,
      createTerminal: (first, shellPath, shellArgs) => createTerminal(extensionId, first, shellPath, shellArgs),
      onDidOpenTerminal: terminalOpened.event,
      onDidCloseTerminal: terminalClosed.event,
      onDidChangeActiveTerminal: activeTerminalChanged.event,
    };
    for (const [name, value] of Object.entries(members)) if (!(name in window)) window[name] = value;
    if (!('terminals' in window)) Object.defineProperty(window, 'terminals', { enumerable: true, get: () => [...terminals.values()] });
    if (!('activeTerminal' in window)) Object.defineProperty(window, 'activeTerminal', { enumerable: true, get: () => activeTerminal });
    api.env.clipboard = clipboard;
    api.env.openExternal = openExternal;
    api.languages = api.languages || {};
    if (!api.languages.createLanguageStatusItem) {
      api.languages.createLanguageStatusItem = (id, selector) => createLanguageStatusItem(extensionId, id, selector);
    }
    const types = { ProgressLocation, StatusBarAlignment, QuickPickItemKind, QuickInputButtons, LanguageStatusSeverity, InputBoxValidationSeverity, ThemeColor };
    for (const [name, value] of Object.entries(types)) if (!(name in api)) api[name] = value;
    return api;
  }

  return { extend };
}

module.exports = { install, ProgressLocation, StatusBarAlignment, ThemeColor };
