'use strict';
// The parts of the `vscode` module behind features this program does not offer to extensions
// (notebooks, source control providers, authentication providers, tests, chat, language models,
// file decorations, URI handlers, terminal links and profiles). Each answers as the editor
// does when that feature is off or has nothing to show: registrations succeed and are never called,
// lists are empty, events never fire, and requests that need the feature end in a clear error.

function install({ EventEmitter, Disposable, enums }) {
  const never = new EventEmitter().event;
  const registered = () => new Disposable(() => {});
  // `what` names the feature in the plural ("Notebooks are not available in this program").
  const unavailable = (what) => async () => {
    throw new Error(`${what} are not available in this program`);
  };

  const notebooks = {
    createNotebookController: (id, notebookType, label) => ({
      id,
      notebookType,
      label,
      supportedLanguages: [],
      supportsExecutionOrder: false,
      onDidChangeSelectedNotebooks: never,
      createNotebookCellExecution: () => {
        throw new Error('notebooks are not available in this program');
      },
      updateNotebookAffinity: () => {},
      dispose: () => {},
    }),
    registerNotebookCellStatusBarItemProvider: registered,
    createRendererMessaging: () => ({ onDidReceiveMessage: never, postMessage: async () => false }),
  };

  const scm = {
    inputBox: undefined,
    createSourceControl: (id, label, rootUri) => {
      const groups = [];
      const inputBox = { value: '', placeholder: '', enabled: true, visible: true, validateInput: undefined };
      return {
        id,
        label,
        rootUri,
        inputBox,
        count: undefined,
        quickDiffProvider: undefined,
        commitTemplate: undefined,
        acceptInputCommand: undefined,
        statusBarCommands: undefined,
        createResourceGroup: (groupId, groupLabel) => {
          const group = { id: groupId, label: groupLabel, hideWhenEmpty: undefined, resourceStates: [], dispose: () => {} };
          groups.push(group);
          return group;
        },
        dispose: () => {},
      };
    },
  };

  const authentication = {
    // With no providers, asking quietly gives nothing and asking to sign in says why it cannot.
    getSession: async (providerId, scopes, options) => {
      if (options && (options.createIfNone || options.forceNewSession)) throw new Error(`No authentication provider '${providerId}' is registered.`);
      return undefined;
    },
    getAccounts: async () => [],
    onDidChangeSessions: never,
    registerAuthenticationProvider: registered,
  };

  const tests = {
    createTestController: (id, label) => {
      const items = new Map();
      const collection = {
        size: 0,
        replace: (list) => {
          items.clear();
          for (const item of list || []) items.set(item.id, item);
        },
        forEach: (callback, thisArg) => items.forEach((item) => callback.call(thisArg, item, collection)),
        add: (item) => void items.set(item.id, item),
        delete: (itemId) => void items.delete(itemId),
        get: (itemId) => items.get(itemId),
        [Symbol.iterator]: () => items.entries(),
      };
      return {
        id,
        label,
        items: collection,
        createRunProfile: (profileLabel, kind) => ({ label: profileLabel, kind, isDefault: false, onDidChangeDefault: never, dispose: () => {} }),
        createTestItem: (itemId, itemLabel, uri) => ({ id: itemId, label: itemLabel, uri, children: { ...collection }, tags: [], canResolveChildren: false, busy: false }),
        createTestRun: () => ({ name: undefined, token: { isCancellationRequested: false, onCancellationRequested: never }, enqueued() {}, started() {}, skipped() {}, failed() {}, errored() {}, passed() {}, appendOutput() {}, addCoverage() {}, end() {}, onDidDispose: never }),
        refreshHandler: undefined,
        resolveHandler: undefined,
        invalidateTestResults: () => {},
        dispose: () => {},
      };
    },
  };

  const chat = {
    createChatParticipant: (id) => ({ id, iconPath: undefined, requestHandler: undefined, followupProvider: undefined, onDidReceiveFeedback: never, dispose: () => {} }),
  };

  const lm = {
    tools: [],
    selectChatModels: async () => [],
    onDidChangeChatModels: never,
    registerTool: registered,
    invokeTool: unavailable('Language model tools'),
    registerMcpServerDefinitionProvider: registered,
  };

  function extendWindow(window) {
    const members = {
      registerFileDecorationProvider: registered,
      registerUriHandler: registered,
      registerTerminalLinkProvider: registered,
      registerTerminalProfileProvider: registered,
      // Proposed additions some built-in extensions call unguarded; nothing here would ask them.
      registerLinkPresentationProvider: registered,
      registerExternalUriOpener: registered,
      // configuration-editing registers its settings-profile importer at load: there are no profiles here.
      registerProfileContentHandler: registered,
      setStatusBarMessage: () => new Disposable(() => {}),
      showNotebookDocument: unavailable('Notebooks'),
      showWorkspaceFolderPick: async () => undefined,
      withScmProgress: async (task) => task({ report: () => {} }),
      onDidChangeActiveColorTheme: never,
      onDidChangeActiveNotebookEditor: never,
      onDidChangeNotebookEditorSelection: never,
      onDidChangeNotebookEditorVisibleRanges: never,
      onDidChangeTerminalShellIntegration: never,
      onDidChangeTerminalState: never,
      onDidChangeVisibleNotebookEditors: never,
      onDidChangeWindowState: never,
      onDidEndTerminalShellExecution: never,
      onDidStartTerminalShellExecution: never,
      activeNotebookEditor: undefined,
      visibleNotebookEditors: [],
      state: { focused: true, active: true },
      activeColorTheme: { kind: enums.ColorThemeKind.Dark },
    };
    for (const [name, value] of Object.entries(members)) if (!(name in window)) window[name] = value;
  }

  function extendWorkspace(workspace, files) {
    const members = {
      fs: files.workspaceFs,
      findFiles: files.findFiles,
      createFileSystemWatcher: files.createFileSystemWatcher,
      getWorkspaceFolder: files.getWorkspaceFolder,
      asRelativePath: files.asRelativePath,
      notebookDocuments: [],
      onDidChangeNotebookDocument: never,
      onDidCloseNotebookDocument: never,
      onDidOpenNotebookDocument: never,
      onDidSaveNotebookDocument: never,
      onWillSaveNotebookDocument: never,
      onDidChangeWorkspaceFolders: never,
      onDidGrantWorkspaceTrust: never,
      onDidCreateFiles: never,
      onDidDeleteFiles: never,
      onDidRenameFiles: never,
      onWillCreateFiles: never,
      onWillDeleteFiles: never,
      onWillRenameFiles: never,
      openNotebookDocument: unavailable('Notebooks'),
      registerNotebookSerializer: registered,
      registerFileSystemProvider: registered,
      updateWorkspaceFolders: () => false,
      workspaceFile: undefined,
      decode: async (content) => new TextDecoder().decode(content),
      encode: async (text) => new TextEncoder().encode(text),
    };
    for (const [name, value] of Object.entries(members)) if (!(name in workspace)) workspace[name] = value;
    if (!('name' in workspace)) Object.defineProperty(workspace, 'name', { enumerable: true, get: () => (workspace.workspaceFolders ? workspace.workspaceFolders[0].name : undefined) });
    if (!('rootPath' in workspace)) Object.defineProperty(workspace, 'rootPath', { enumerable: true, get: () => (workspace.workspaceFolders ? workspace.workspaceFolders[0].uri.fsPath : undefined) });
  }

  return { namespaces: { notebooks, scm, authentication, tests, chat, lm }, extendWindow, extendWorkspace };
}

module.exports = { install };
