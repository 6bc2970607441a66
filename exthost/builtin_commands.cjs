'use strict';
// Commands the editor itself offers that extensions call through `commands.executeCommand`:
// `setContext` (kept here, where `getContext` style readers in this process can see it), opening
// documents, and the provider-running commands, which run the providers extensions registered in
// this host (the program's own language servers answer the interface, not these commands) and
// otherwise answer as with no provider. Commands of the window that have no effect in this program end quietly rather than
// failing the extension's call; anything else goes on to the interface.

// Window commands an extension may call for layout or focus; this program has nothing to do for them.
const WITHOUT_EFFECT = new Set([
  'workbench.action.newGroupBelow',
  'workbench.action.newGroupRight',
  'workbench.action.focusActiveEditorGroup',
  'workbench.action.focusFirstEditorGroup',
  'workbench.action.focusSideBar',
  'workbench.action.closeSidebar',
  'workbench.action.togglePanel',
  'workbench.action.focusPanel',
  'workbench.action.webview.reloadWebviewAction',
  'workbench.view.explorer',
  'workbench.view.scm',
  'workbench.view.extensions',
  'editor.action.triggerSuggest',
  'editor.action.triggerParameterHints',
  'editor.action.showHover',
  'editor.action.formatDocument',
  'tab',
  'cursorUndo',
]);

// Provider-running commands over this host's providers: the kind, and how one provider is asked.
const RUN_PROVIDERS = {
  'vscode.executeReferenceProvider': ['references', (p, doc, token, position) => p.provideReferences(doc, position, { includeDeclaration: true }, token)],
  'vscode.executeDefinitionProvider': ['definition', (p, doc, token, position) => p.provideDefinition(doc, position, token)],
  'vscode.executeDeclarationProvider': ['declaration', (p, doc, token, position) => p.provideDeclaration(doc, position, token)],
  'vscode.executeTypeDefinitionProvider': ['typeDefinition', (p, doc, token, position) => p.provideTypeDefinition(doc, position, token)],
  'vscode.executeImplementationProvider': ['implementation', (p, doc, token, position) => p.provideImplementation(doc, position, token)],
  'vscode.executeHoverProvider': ['hover', (p, doc, token, position) => p.provideHover(doc, position, token)],
  'vscode.executeDocumentHighlights': ['documentHighlight', (p, doc, token, position) => p.provideDocumentHighlights(doc, position, token)],
  'vscode.executeDocumentSymbolProvider': ['documentSymbol', (p, doc, token) => p.provideDocumentSymbols(doc, token)],
  'vscode.executeCodeLensProvider': ['codeLens', (p, doc, token) => p.provideCodeLenses(doc, token)],
  'vscode.executeLinkProvider': ['links', (p, doc, token) => p.provideDocumentLinks(doc, token)],
  'vscode.executeFoldingRangeProvider': ['foldingRange', (p, doc, token) => p.provideFoldingRanges(doc, {}, token)],
};

// The other provider-running commands: with no provider, an empty list (or nothing, for the one-value ones).
const EMPTY_ANSWERS = new Map([
  ['vscode.executeWorkspaceSymbolProvider', []],
  ['vscode.executeCodeActionProvider', []],
  ['vscode.executeSelectionRangeProvider', []],
  ['vscode.executeFormatDocumentProvider', []],
  ['vscode.executeFormatRangeProvider', []],
  ['vscode.executeDocumentColorProvider', []],
  ['vscode.executeInlayHintProvider', []],
  ['vscode.prepareCallHierarchy', []],
  ['vscode.provideIncomingCalls', []],
  ['vscode.provideOutgoingCalls', []],
  ['vscode.prepareTypeHierarchy', []],
  ['vscode.provideSupertypes', []],
  ['vscode.provideSubtypes', []],
  ['vscode.executeHoverProvider', []],
  ['vscode.executeCompletionItemProvider', { isIncomplete: false, items: [] }],
  ['vscode.executeSignatureHelpProvider', undefined],
  ['vscode.executeDocumentRenameProvider', undefined],
]);

function install({ Uri, log, openDocument, openExternal, runProviders }) {
  const contexts = new Map();
  const quietLogged = new Set();

  const handlers = {
    setContext(key, value) {
      if (typeof key !== 'string' || !key) throw new Error('setContext needs a key');
      if (value === undefined || value === null) contexts.delete(key);
      else contexts.set(key, value);
      return undefined;
    },
    async 'vscode.open'(target, columnOrOptions) {
      const uri = typeof target === 'string' ? Uri.parse(target) : target;
      if (!uri || typeof uri.scheme !== 'string') throw new Error('vscode.open needs a URI');
      if (uri.scheme === 'http' || uri.scheme === 'https' || uri.scheme === 'mailto') {
        await openExternal(uri);
        return undefined;
      }
      await openDocument(uri, columnOrOptions);
      return undefined;
    },
    // No side-by-side view is offered to extensions: the changed side opens, which is what a user
    // reviewing the change looks at.
    async 'vscode.diff'(left, right, title, options) {
      if (!right || typeof right.scheme !== 'string') throw new Error('vscode.diff needs two URIs');
      await openDocument(right, options);
      return undefined;
    },
    async 'vscode.openWith'(target, viewType, columnOrOptions) {
      return handlers['vscode.open'](target, columnOrOptions);
    },
  };

  // The answer for `id`, or `missing` when the id is not one of these.
  const missing = Symbol('missing');
  async function run(id, args) {
    if (Object.prototype.hasOwnProperty.call(handlers, id)) return handlers[id](...args);
    if (Object.prototype.hasOwnProperty.call(RUN_PROVIDERS, id)) {
      const [kind, ask] = RUN_PROVIDERS[id];
      const [uri, ...rest] = args;
      if (!uri) throw new Error(`${id} needs a document URI`);
      return runProviders(kind, uri, (provider, document, token) => ask(provider, document, token, ...rest));
    }
    if (EMPTY_ANSWERS.has(id)) {
      const value = EMPTY_ANSWERS.get(id);
      return Array.isArray(value) ? [] : value && typeof value === 'object' ? { ...value, items: [] } : value;
    }
    return missing;
  }

  // After the interface has answered that it does not know `id`.
  function quietly(id) {
    if (!WITHOUT_EFFECT.has(id)) return false;
    if (!quietLogged.has(id)) {
      quietLogged.add(id);
      log('info', `the command '${id}' has no effect in this program`);
    }
    return true;
  }

  return { run, missing, quietly, contextValue: (key) => contexts.get(key), contexts };
}

module.exports = { install, WITHOUT_EFFECT };
