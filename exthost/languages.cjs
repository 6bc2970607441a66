'use strict';
// Language features of extensions: `languages.register*Provider` tells the interface of each provider
// ("languages.register" with a handle, its kind, the document selector and what the editor must know
// beforehand, such as trigger characters or a token legend); the interface then asks through the
// "provide.*" and "resolve.*" calls, and answers are made plain JSON (language_wire.cjs). Objects the
// interface may come back to (completion items to resolve, commands of code lenses…) are held by a
// cache id until it says "cache.release".

const types = require('./language_types.cjs');
const values = require('./types.cjs');
const wire = require('./language_wire.cjs');
const { TextDocument } = require('./text_document.cjs');

// Files read when the interface has not sent a document's text: regular files only, no links, capped.
const { readDiskText } = require('./disk_text.cjs');

const UNASKED_PROVIDERS = [
  'registerWorkspaceSymbolProvider',
  'registerCallHierarchyProvider',
  'registerTypeHierarchyProvider',
  'registerEvaluatableExpressionProvider',
  'registerInlineValuesProvider',
  'registerDocumentDropEditProvider',
  'registerDocumentPasteEditProvider',
  'registerMultiDocumentHighlightProvider',
];

function install(deps) {
  const { request, notify, requestHandlers, notificationHandlers, Disposable, Uri, commandRefs } = deps;
  const providers = new Map(); // handle -> {kind, provider, ext, metadata}
  const caches = new Map(); // cache id -> {objects: Map(id -> object), refs: [command refs]}
  const semanticResults = new Map(); // handle -> Map(result id -> data)
  let nextHandle = 1;
  let nextCache = 1;
  let nextRef = 1;
  let nextResult = 1;

  const neverCancelled = { isCancellationRequested: false, onCancellationRequested: () => new Disposable(() => {}) };

  // ------------------------------------------------------------ documents

  async function documentOf(uriValue) {
    const text = typeof uriValue === 'string' ? uriValue : String(uriValue && uriValue.toString ? uriValue.toString() : '');
    if (typeof deps.documentFor === 'function') {
      const known = deps.documentFor(text);
      if (known) return known;
    }
    const uri = Uri.parse(text);
    if (uri.scheme !== 'file') throw new Error(`the document ${text} is not open`);
    return new TextDocument({ uri, text: readDiskText(uri.fsPath), languageId: 'plaintext', version: 1 }, async () => false);
  }

  const asPosition = (value) => new values.Position(Math.max(0, value.line | 0), Math.max(0, value.character | 0));
  const asRange = (value) => new values.Range(asPosition(value.start), asPosition(value.end));

  // ------------------------------------------------------------ selectors and registration

  function patternOf(pattern) {
    if (typeof pattern === 'string') return pattern;
    if (pattern && typeof pattern.pattern === 'string') {
      const base = pattern.baseUri ? pattern.baseUri.fsPath || pattern.baseUri.path : pattern.base;
      return { base: String(base || ''), pattern: pattern.pattern };
    }
    return undefined;
  }

  // A document selector as plain filters: language texts become {language}.
  function selectorOf(selector) {
    const list = Array.isArray(selector) ? selector : [selector];
    const filters = [];
    for (const item of list) {
      if (typeof item === 'string') filters.push({ language: item });
      else if (item && typeof item === 'object') {
        const filter = {};
        if (typeof item.language === 'string') filter.language = item.language;
        if (typeof item.scheme === 'string') filter.scheme = item.scheme;
        const pattern = patternOf(item.pattern);
        if (pattern !== undefined) filter.pattern = pattern;
        if (typeof item.notebookType === 'string') filter.notebookType = item.notebookType;
        filters.push(filter);
      }
    }
    return filters;
  }

  function register(ext, kind, selector, provider, metadata, changeEvent) {
    if (!provider || typeof provider !== 'object') throw new Error(`a ${kind} provider must be an object`);
    const handle = nextHandle++;
    const entry = { kind, provider, ext, metadata: metadata || {}, filters: selectorOf(selector) };
    providers.set(handle, entry);
    notify('languages.register', handle, kind, selectorOf(selector), { extensionId: ext ? ext.id : null, ...entry.metadata });
    let subscription = null;
    if (typeof changeEvent === 'function') subscription = changeEvent(() => providers.has(handle) && notify('languages.emitChange', handle));
    return new Disposable(() => {
      if (!providers.delete(handle)) return;
      if (subscription) subscription.dispose();
      semanticResults.delete(handle);
      notify('languages.unregister', handle);
    });
  }

  const text = (value) => (typeof value === 'string' ? value : String(value));
  const characters = (list) => (Array.isArray(list) ? list.map(text) : []);
  const eventOf = (provider, name) => (provider && typeof provider[name] === 'function' ? provider[name].bind(provider) : null);

  function languagesApi(ext) {
    const on = (kind, meta, event) => (selector, provider, ...rest) =>
      register(ext, kind, selector, provider, meta(provider, ...rest), event ? eventOf(provider, event) : null);
    const plain = () => ({});
    return {
      registerCompletionItemProvider: on('completion', (provider, ...triggerCharacters) => ({
        triggerCharacters: characters(triggerCharacters.flat()),
        resolve: typeof provider.resolveCompletionItem === 'function',
      })),
      registerHoverProvider: on('hover', plain),
      registerDefinitionProvider: on('definition', plain),
      registerDeclarationProvider: on('declaration', plain),
      registerTypeDefinitionProvider: on('typeDefinition', plain),
      registerImplementationProvider: on('implementation', plain),
      registerReferenceProvider: on('references', plain),
      registerDocumentHighlightProvider: on('documentHighlight', plain),
      registerDocumentSymbolProvider: on('documentSymbol', (provider, metadata) => ({ label: metadata && metadata.label ? text(metadata.label) : null })),
      registerCodeActionsProvider: on('codeActions', (provider, metadata) => ({
        providedCodeActionKinds: (metadata && Array.isArray(metadata.providedCodeActionKinds) ? metadata.providedCodeActionKinds : []).map((k) => k.value),
        resolve: typeof provider.resolveCodeAction === 'function',
      })),
      registerCodeLensProvider: on('codeLens', (provider) => ({ resolve: typeof provider.resolveCodeLens === 'function' }), 'onDidChangeCodeLenses'),
      registerDocumentFormattingEditProvider: on('formatting', plain),
      registerDocumentRangeFormattingEditProvider: on('rangeFormatting', plain),
      registerOnTypeFormattingEditProvider: on('onTypeFormatting', (provider, first, ...more) => ({
        firstTriggerCharacter: text(first),
        moreTriggerCharacters: characters(more.flat()),
      })),
      registerRenameProvider: on('rename', (provider) => ({ prepare: typeof provider.prepareRename === 'function' })),
      registerSignatureHelpProvider: on('signatureHelp', (provider, first, ...more) => {
        if (first && typeof first === 'object' && !Array.isArray(first)) {
          return { triggerCharacters: characters(first.triggerCharacters), retriggerCharacters: characters(first.retriggerCharacters) };
        }
        return { triggerCharacters: characters([first, ...more].filter((c) => typeof c === 'string')), retriggerCharacters: [] };
      }),
      registerDocumentLinkProvider: on('links', (provider) => ({ resolve: typeof provider.resolveDocumentLink === 'function' })),
      registerColorProvider: on('colors', plain),
      registerFoldingRangeProvider: on('foldingRange', plain, 'onDidChangeFoldingRanges'),
      registerSelectionRangeProvider: on('selectionRange', plain),
      registerLinkedEditingRangeProvider: on('linkedEditing', plain),
      registerInlayHintsProvider: on('inlayHints', (provider) => ({ resolve: typeof provider.resolveInlayHint === 'function' }), 'onDidChangeInlayHints'),
      registerInlineCompletionItemProvider: on('inlineCompletions', plain),
      registerDocumentSemanticTokensProvider: on('semanticTokens', (provider, legend) => ({ legend: legendOf(legend) }), 'onDidChangeSemanticTokens'),
      registerDocumentRangeSemanticTokensProvider: on('rangeSemanticTokens', (provider, legend) => ({ legend: legendOf(legend) })),
      match: (selector, document) => matchScore(selectorOf(selector), document),
      // Features the editor has no place for yet: accepted, so the extension activates, and never asked.
      ...Object.fromEntries(UNASKED_PROVIDERS.map((name) => [name, () => new Disposable(() => {})])),
    };
  }

  function legendOf(legend) {
    if (!legend || !Array.isArray(legend.tokenTypes)) throw new Error('a semantic tokens provider needs a legend');
    return { tokenTypes: legend.tokenTypes.map(text), tokenModifiers: (legend.tokenModifiers || []).map(text) };
  }

  // A glob as a regular expression over a whole path: "**" any folders, "*" and "?" within one
  // name, "{a,b}" alternatives, "[...]" character classes.
  function globRegExp(glob) {
    let out = '';
    let groups = 0;
    for (let i = 0; i < glob.length; i++) {
      const c = glob[i];
      if (c === '*' && glob[i + 1] === '*') {
        const slash = glob[i + 2] === '/';
        out += slash ? '(?:.*/)?' : '.*';
        i += slash ? 2 : 1;
      } else if (c === '*') out += '[^/]*';
      else if (c === '?') out += '[^/]';
      else if (c === '{') {
        groups++;
        out += '(?:';
      } else if (c === '}' && groups > 0) {
        groups--;
        out += ')';
      } else if (c === ',' && groups > 0) out += '|';
      else if (c === '[' && glob.indexOf(']', i + 1) > 0) {
        const end = glob.indexOf(']', i + 1);
        out += `[${glob.slice(i + 1, end).replace(/^!/, '^').replace(/\\/g, '\\\\')}]`;
        i = end;
      } else out += c.replace(/[.+^$()|\\\][]/g, '\\$&');
    }
    return new RegExp(`^${out}$`);
  }

  function patternMatches(pattern, filePath) {
    if (typeof pattern === 'string') return globRegExp(pattern).test(filePath);
    const base = String(pattern.base).replace(/\/+$/, '');
    return filePath.startsWith(`${base}/`) && globRegExp(pattern.pattern).test(filePath.slice(base.length + 1));
  }

  // How well a document matches filters, scored as the editor scores them: 10 an exact language,
  // scheme or a matching pattern, 5 a "*"; a part that does not match fails its filter.
  function matchScore(filters, document) {
    const uri = document && document.uri;
    let best = 0;
    for (const filter of filters) {
      if (filter.notebookType !== undefined) continue;
      let score = 0;
      let failed = false;
      for (const [key, actual] of [['scheme', uri && uri.scheme], ['language', document.languageId]]) {
        if (filter[key] === undefined) continue;
        if (filter[key] === actual) score = 10;
        else if (filter[key] === '*') score = Math.max(score, 5);
        else failed = true;
      }
      if (filter.pattern !== undefined) {
        if (uri && patternMatches(filter.pattern, uri.fsPath || uri.path)) score = 10;
        else failed = true;
      }
      if (!failed) best = Math.max(best, score);
    }
    return best;
  }

  // ------------------------------------------------------------ caches and commands

  function newCache() {
    const id = nextCache++;
    const cache = { id, objects: new Map(), refs: [] };
    caches.set(id, cache);
    return cache;
  }

  // Holds each item under its index in a new cache, for its resolve call later: the cache's id and
  // the items' records.
  function cacheEach(items, record) {
    const cache = newCache();
    const records = items.map((item, index) => {
      cache.objects.set(index, item);
      return record(cache, index, item);
    });
    return { cacheId: cache.id, records };
  }

  // A command stays in the host; the interface runs it by its ref with "commands.executeRef".
  function commandOf(cache, command) {
    if (!command || typeof command.command !== 'string') return null;
    const ref = `lang${nextRef++}`;
    commandRefs.set(ref, { id: command.command, args: Array.isArray(command.arguments) ? command.arguments : [] });
    cache.refs.push(ref);
    const out = { id: command.command, title: String(command.title || ''), ref };
    if (typeof command.tooltip === 'string') out.tooltip = command.tooltip;
    return out;
  }

  function releaseCache(id) {
    const cache = caches.get(id);
    if (!cache) return;
    caches.delete(id);
    for (const ref of cache.refs) commandRefs.delete(ref);
  }

  function cached(cacheId, id) {
    const cache = caches.get(Number(cacheId));
    if (!cache || !cache.objects.has(Number(id))) return null;
    return { cache, object: cache.objects.get(Number(id)) };
  }

  // ------------------------------------------------------------ the interface's calls

  // A call for a provider: the handle must name a live provider of one of `kinds`; a provider that
  // was disposed meanwhile answers nothing.
  function provide(method, kinds, run) {
    requestHandlers.set(method, async function handler(handle, ...args) {
      const entry = providers.get(Number(handle));
      if (!entry || !kinds.includes(entry.kind)) return null;
      const token = (this && this.token) || neverCancelled;
      return run.call({ handle: Number(handle) }, entry.provider, token, ...args);
    });
  }

  provide('provide.completion', ['completion'], async (provider, token, uri, position, context) => {
    const document = await documentOf(uri);
    const ctx = { triggerKind: (context && context.triggerKind) || 0, triggerCharacter: context && context.triggerCharacter ? String(context.triggerCharacter) : undefined };
    const result = await provider.provideCompletionItems(document, asPosition(position), token, ctx);
    if (!result || token.isCancellationRequested) return null;
    const items = Array.isArray(result) ? result : Array.isArray(result.items) ? result.items : [];
    const { cacheId, records } = cacheEach(items, (cache, index, item) => wire.completionItem(item, index, (command) => commandOf(cache, command)));
    return { cacheId, isIncomplete: !Array.isArray(result) && !!result.isIncomplete, items: records };
  });

  provide('resolve.completion', ['completion'], async (provider, token, cacheId, id) => {
    const found = cached(cacheId, id);
    if (!found) return null;
    let item = found.object;
    if (typeof provider.resolveCompletionItem === 'function') item = (await provider.resolveCompletionItem(item, token)) || item;
    found.cache.objects.set(Number(id), item);
    return wire.completionItem(item, Number(id), (command) => commandOf(found.cache, command));
  });

  provide('provide.hover', ['hover'], async (provider, token, uri, position) => {
    const document = await documentOf(uri);
    return wire.hover(await provider.provideHover(document, asPosition(position), token));
  });

  provide('provide.signatureHelp', ['signatureHelp'], async (provider, token, uri, position, context) => {
    const document = await documentOf(uri);
    const ctx = {
      triggerKind: (context && context.triggerKind) || 1,
      triggerCharacter: context && context.triggerCharacter ? String(context.triggerCharacter) : undefined,
      isRetrigger: !!(context && context.isRetrigger),
      activeSignatureHelp: undefined,
    };
    return wire.signatureHelp(await provider.provideSignatureHelp(document, asPosition(position), token, ctx));
  });

  const LOCATION_METHODS = {
    definition: 'provideDefinition',
    declaration: 'provideDeclaration',
    typeDefinition: 'provideTypeDefinition',
    implementation: 'provideImplementation',
  };
  requestHandlers.set('provide.locations', async function handler(handle, uri, position) {
    const entry = providers.get(Number(handle));
    if (!entry || !LOCATION_METHODS[entry.kind]) return null;
    const document = await documentOf(uri);
    const token = (this && this.token) || neverCancelled;
    return wire.locations(await entry.provider[LOCATION_METHODS[entry.kind]](document, asPosition(position), token));
  });

  provide('provide.references', ['references'], async (provider, token, uri, position, context) => {
    const document = await documentOf(uri);
    const ctx = { includeDeclaration: !context || context.includeDeclaration !== false };
    return wire.locations(await provider.provideReferences(document, asPosition(position), ctx, token));
  });

  provide('provide.documentHighlights', ['documentHighlight'], async (provider, token, uri, position) => {
    const document = await documentOf(uri);
    const result = await provider.provideDocumentHighlights(document, asPosition(position), token);
    return Array.isArray(result) ? result.map((h) => ({ range: wire.range(h.range), kind: (h.kind || 0) + 1 })) : null;
  });

  provide('provide.documentSymbols', ['documentSymbol'], async (provider, token, uri) => {
    const document = await documentOf(uri);
    const result = await provider.provideDocumentSymbols(document, token);
    return Array.isArray(result) ? result.map(wire.documentSymbol) : null;
  });

  function codeActionRecord(cache, id, action) {
    // A bare command is an action whose title is the command's.
    if (typeof action.command === 'string') return { id, title: String(action.title || ''), command: commandOf(cache, action) };
    const out = { id, title: String(action.title || '') };
    if (action.kind && typeof action.kind.value === 'string') out.kind = action.kind.value;
    if (action.isPreferred) out.isPreferred = true;
    if (action.disabled && typeof action.disabled.reason === 'string') out.disabled = { reason: action.disabled.reason };
    if (action.edit) out.edit = wire.workspaceEdit(action.edit);
    if (action.command) out.command = commandOf(cache, action.command);
    if (Array.isArray(action.diagnostics)) out.diagnostics = action.diagnostics.map((d) => ({ range: wire.range(d.range), message: String(d.message) }));
    return out;
  }

  function diagnosticOf(value) {
    const diagnostic = { range: asRange(value.range), message: String(value.message || ''), severity: typeof value.severity === 'number' ? value.severity : 0 };
    if (value.source !== undefined) diagnostic.source = value.source;
    if (value.code !== undefined) diagnostic.code = value.code;
    return diagnostic;
  }

  provide('provide.codeActions', ['codeActions'], async (provider, token, uri, range, context) => {
    const document = await documentOf(uri);
    const ctx = {
      diagnostics: (context && Array.isArray(context.diagnostics) ? context.diagnostics : []).map(diagnosticOf),
      only: context && typeof context.only === 'string' ? new types.CodeActionKind(context.only) : undefined,
      triggerKind: context && context.triggerKind === 2 ? 2 : 1,
    };
    const result = await provider.provideCodeActions(document, asRange(range), ctx, token);
    if (!Array.isArray(result) || token.isCancellationRequested) return null;
    const { cacheId, records } = cacheEach(result.filter(Boolean), codeActionRecord);
    return { cacheId, actions: records };
  });

  provide('resolve.codeAction', ['codeActions'], async (provider, token, cacheId, id) => {
    const found = cached(cacheId, id);
    if (!found) return null;
    let action = found.object;
    if (typeof provider.resolveCodeAction === 'function' && typeof action.command !== 'string') {
      action = (await provider.resolveCodeAction(action, token)) || action;
      found.cache.objects.set(Number(id), action);
    }
    return codeActionRecord(found.cache, Number(id), action);
  });

  const lensRecord = (cache, id, lens) => ({ id, range: wire.range(lens.range), command: lens.command ? commandOf(cache, lens.command) : null });

  provide('provide.codeLenses', ['codeLens'], async (provider, token, uri) => {
    const document = await documentOf(uri);
    const result = await provider.provideCodeLenses(document, token);
    if (!Array.isArray(result) || token.isCancellationRequested) return null;
    const { cacheId, records } = cacheEach(result.filter(Boolean), lensRecord);
    return { cacheId, lenses: records };
  });

  provide('resolve.codeLens', ['codeLens'], async (provider, token, cacheId, id) => {
    const found = cached(cacheId, id);
    if (!found) return null;
    let lens = found.object;
    if (typeof provider.resolveCodeLens === 'function' && !lens.command) {
      lens = (await provider.resolveCodeLens(lens, token)) || lens;
      found.cache.objects.set(Number(id), lens);
    }
    return lensRecord(found.cache, Number(id), lens);
  });

  const formattingOptions = (options) => ({ tabSize: Number(options && options.tabSize) || 4, insertSpaces: !(options && options.insertSpaces === false) });
  const edits = (result) => (Array.isArray(result) ? result.map(wire.textEdit) : null);

  provide('provide.formatting', ['formatting'], async (provider, token, uri, options) => {
    const document = await documentOf(uri);
    return edits(await provider.provideDocumentFormattingEdits(document, formattingOptions(options), token));
  });

  provide('provide.rangeFormatting', ['rangeFormatting'], async (provider, token, uri, range, options) => {
    const document = await documentOf(uri);
    return edits(await provider.provideDocumentRangeFormattingEdits(document, asRange(range), formattingOptions(options), token));
  });

  provide('provide.onTypeFormatting', ['onTypeFormatting'], async (provider, token, uri, position, ch, options) => {
    const document = await documentOf(uri);
    return edits(await provider.provideOnTypeFormattingEdits(document, asPosition(position), String(ch), formattingOptions(options), token));
  });

  // The range to rename and the text offered; a provider that refuses throws, and its message reaches
  // the user as the reason.
  provide('provide.renameLocation', ['rename'], async (provider, token, uri, position) => {
    if (typeof provider.prepareRename !== 'function') return null;
    const document = await documentOf(uri);
    const result = await provider.prepareRename(document, asPosition(position), token);
    if (!result) return null;
    if (result.start && result.end) return { range: wire.range(result), placeholder: document.getText(result) };
    return { range: wire.range(result.range), placeholder: String(result.placeholder) };
  });

  provide('provide.renameEdits', ['rename'], async (provider, token, uri, position, newName) => {
    const document = await documentOf(uri);
    return wire.workspaceEdit(await provider.provideRenameEdits(document, asPosition(position), String(newName), token));
  });

  const linkRecord = (id, link) => {
    const out = { id, range: wire.range(link.range) };
    if (link.target) out.target = wire.uriText(link.target);
    if (typeof link.tooltip === 'string') out.tooltip = link.tooltip;
    return out;
  };

  provide('provide.links', ['links'], async (provider, token, uri) => {
    const document = await documentOf(uri);
    const result = await provider.provideDocumentLinks(document, token);
    if (!Array.isArray(result) || token.isCancellationRequested) return null;
    const { cacheId, records } = cacheEach(result.filter(Boolean), (cache, index, link) => linkRecord(index, link));
    return { cacheId, links: records };
  });

  provide('resolve.link', ['links'], async (provider, token, cacheId, id) => {
    const found = cached(cacheId, id);
    if (!found) return null;
    let link = found.object;
    if (typeof provider.resolveDocumentLink === 'function' && !link.target) {
      link = (await provider.resolveDocumentLink(link, token)) || link;
      found.cache.objects.set(Number(id), link);
    }
    return linkRecord(Number(id), link);
  });

  provide('provide.colors', ['colors'], async (provider, token, uri) => {
    const document = await documentOf(uri);
    const result = await provider.provideDocumentColors(document, token);
    return Array.isArray(result) ? result.map((info) => ({ range: wire.range(info.range), color: wire.color(info.color) })) : null;
  });

  provide('provide.colorPresentations', ['colors'], async (provider, token, uri, color, range) => {
    const document = await documentOf(uri);
    const value = new types.Color(color.red, color.green, color.blue, color.alpha);
    const result = await provider.provideColorPresentations(value, { document, range: asRange(range) }, token);
    if (!Array.isArray(result)) return null;
    return result.map((p) => {
      const out = { label: String(p.label) };
      if (p.textEdit) out.textEdit = wire.textEdit(p.textEdit);
      if (Array.isArray(p.additionalTextEdits)) out.additionalTextEdits = p.additionalTextEdits.map(wire.textEdit);
      return out;
    });
  });

  provide('provide.foldingRanges', ['foldingRange'], async (provider, token, uri) => {
    const document = await documentOf(uri);
    const result = await provider.provideFoldingRanges(document, {}, token);
    return Array.isArray(result) ? result.map(wire.foldingRange) : null;
  });

  provide('provide.selectionRanges', ['selectionRange'], async (provider, token, uri, positions) => {
    const document = await documentOf(uri);
    const result = await provider.provideSelectionRanges(document, (Array.isArray(positions) ? positions : []).map(asPosition), token);
    return Array.isArray(result) ? result.map(wire.selectionRange) : null;
  });

  provide('provide.linkedEditing', ['linkedEditing'], async (provider, token, uri, position) => {
    const document = await documentOf(uri);
    const result = await provider.provideLinkedEditingRanges(document, asPosition(position), token);
    if (!result || !Array.isArray(result.ranges)) return null;
    const out = { ranges: result.ranges.map(wire.range) };
    if (result.wordPattern instanceof RegExp) out.wordPattern = { source: result.wordPattern.source, flags: result.wordPattern.flags };
    return out;
  });

  function hintRecord(cache, id, hint) {
    const out = { id, position: wire.position(hint.position) };
    if (typeof hint.label === 'string') out.label = hint.label;
    else {
      out.label = (Array.isArray(hint.label) ? hint.label : []).map((part) => {
        const record = { value: String(part.value) };
        const tooltip = wire.documentation(part.tooltip);
        if (tooltip !== undefined) record.tooltip = tooltip;
        if (part.location) record.location = wire.location(part.location);
        if (part.command) record.command = commandOf(cache, part.command);
        return record;
      });
    }
    if (typeof hint.kind === 'number') out.kind = hint.kind;
    const tooltip = wire.documentation(hint.tooltip);
    if (tooltip !== undefined) out.tooltip = tooltip;
    if (hint.paddingLeft) out.paddingLeft = true;
    if (hint.paddingRight) out.paddingRight = true;
    if (Array.isArray(hint.textEdits)) out.textEdits = hint.textEdits.map(wire.textEdit);
    return out;
  }

  provide('provide.inlayHints', ['inlayHints'], async (provider, token, uri, range) => {
    const document = await documentOf(uri);
    const result = await provider.provideInlayHints(document, asRange(range), token);
    if (!Array.isArray(result) || token.isCancellationRequested) return null;
    const { cacheId, records } = cacheEach(result.filter(Boolean), hintRecord);
    return { cacheId, hints: records };
  });

  provide('resolve.inlayHint', ['inlayHints'], async (provider, token, cacheId, id) => {
    const found = cached(cacheId, id);
    if (!found) return null;
    let hint = found.object;
    if (typeof provider.resolveInlayHint === 'function') {
      hint = (await provider.resolveInlayHint(hint, token)) || hint;
      found.cache.objects.set(Number(id), hint);
    }
    return hintRecord(found.cache, Number(id), hint);
  });

  provide('provide.inlineCompletions', ['inlineCompletions'], async (provider, token, uri, position, context) => {
    const document = await documentOf(uri);
    const ctx = { triggerKind: context && context.triggerKind === 0 ? 0 : 1, selectedCompletionInfo: undefined };
    const result = await provider.provideInlineCompletionItems(document, asPosition(position), ctx, token);
    const list = Array.isArray(result) ? result : result && Array.isArray(result.items) ? result.items : null;
    if (!list || token.isCancellationRequested) return null;
    const { cacheId, records } = cacheEach(list.filter(Boolean), (cache, index, item) => {
      const snippet = item.insertText && typeof item.insertText === 'object' && typeof item.insertText.value === 'string';
      const out = { id: index, insertText: snippet ? item.insertText.value : String(item.insertText ?? '') };
      if (snippet) out.snippet = true;
      if (item.range) out.range = wire.range(item.range);
      if (typeof item.filterText === 'string') out.filterText = item.filterText;
      if (item.command) out.command = commandOf(cache, item.command);
      return out;
    });
    return { cacheId, items: records };
  });

  // Semantic tokens are answered whole, each answer under a result id the interface hands back when
  // the editor lets it go.
  provide('provide.semanticTokens', ['semanticTokens'], async function run(provider, token, uri) {
    const document = await documentOf(uri);
    const result = await provider.provideDocumentSemanticTokens(document, token);
    if (!result || token.isCancellationRequested) return null;
    return keepTokens(this.handle, result);
  });

  provide('provide.rangeSemanticTokens', ['rangeSemanticTokens'], async (provider, token, uri, range) => {
    const document = await documentOf(uri);
    const result = await provider.provideDocumentRangeSemanticTokens(document, asRange(range), token);
    if (!result) return null;
    return { data: wire.tokensData(result.data) };
  });

  function keepTokens(handle, result) {
    const data = wire.tokensData(result.data);
    const resultId = `t${nextResult++}`;
    if (typeof handle === 'number') {
      if (!semanticResults.has(handle)) semanticResults.set(handle, new Map());
      semanticResults.get(handle).set(resultId, data);
    }
    return { resultId, data };
  }

  notificationHandlers.set('cache.release', (cacheId) => releaseCache(Number(cacheId)));
  notificationHandlers.set('release.semanticTokens', (handle, resultId) => {
    const results = semanticResults.get(Number(handle));
    if (results) results.delete(String(resultId));
  });

  // The editor's provider-running commands ("vscode.executeReferenceProvider" and the like) over the
  // providers extensions registered in this host: each that matches the document, best match first,
  // answers are joined, and a provider that fails is left out as the editor leaves it out.
  async function runProviders(kind, uri, call) {
    const document = await documentOf(uri);
    const matching = [...providers.values()]
      .filter((entry) => entry.kind === kind)
      .map((entry) => ({ entry, score: matchScore(entry.filters, document) }))
      .filter((item) => item.score > 0)
      .sort((a, b) => b.score - a.score);
    const answers = [];
    for (const { entry } of matching) {
      try {
        const answer = await call(entry.provider, document, neverCancelled);
        if (Array.isArray(answer)) answers.push(...answer.filter(Boolean));
        else if (answer) answers.push(answer);
      } catch (error) {
        log('warn', `a ${kind} provider of ${entry.ext ? entry.ext.id : 'an extension'} failed: ${error && error.message}`);
      }
    }
    return answers;
  }

  return {
    languagesApi,
    types,
    runProviders,
  };
}

module.exports = { install };
