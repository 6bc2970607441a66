'use strict';
// The documents the interface has open, mirrored in the host: "docs.open", "docs.change" (incremental,
// with versions), "docs.close", "docs.language" and "docs.saved" keep them current, and extensions
// read them through `workspace.textDocuments`, `openTextDocument` and the document events. Also the
// workspace's edits and saves, and documents of custom schemes served by content providers.
//
// install({request, notify, requestHandlers, notificationHandlers, log, Uri, EventEmitter, Disposable})
// answers {documentFor, workspaceApi(ext), languagesApi(ext), CancellationTokenSource...}.

const { TextDocument } = require('./text_document.cjs');
const types = require('./types.cjs');

function install(deps) {
  const { request, notificationHandlers, requestHandlers, log, Uri, EventEmitter, Disposable } = deps;

  const documents = new Map(); // uri text -> TextDocument
  const opened = new EventEmitter();
  const changed = new EventEmitter();
  const closed = new EventEmitter();
  const saved = new EventEmitter();
  const willSave = new EventEmitter();
  const contentProviders = new Map(); // scheme -> provider
  let untitledCounter = 0;

  const toUri = (value) => {
    if (value instanceof Uri) return value;
    if (typeof value === 'string') return /^[a-zA-Z][\w+.-]*:/.test(value) ? Uri.parse(value) : Uri.file(value);
    if (value && typeof value === 'object' && typeof value.scheme === 'string') {
      return new Uri(value.scheme, value.authority, value.path, value.query, value.fragment);
    }
    throw new Error(`not a document address: ${value}`);
  };
  const keyOf = (value) => toUri(value).toString();

  const saveDocument = async (document) => !!(await request('workspace.save', document.uri.toString()));

  function documentFor(uri) {
    try {
      return documents.get(keyOf(uri));
    } catch {
      return undefined;
    }
  }

  function adopt(record) {
    const uri = toUri(record.uri);
    const document = new TextDocument({ ...record, uri }, saveDocument);
    documents.set(uri.toString(), document);
    opened.fire(document);
    return document;
  }

  // ------------------------------------------------------------ what the interface tells

  notificationHandlers.set('docs.open', (record) => {
    if (!record || typeof record.uri !== 'string') return;
    const known = documentFor(record.uri);
    if (!known) return void adopt(record);
    // A document an extension opened before the interface showed it: the interface's text wins.
    const text = typeof record.text === 'string' ? record.text : '';
    if (record.languageId) known._languageId = String(record.languageId);
    known._isDirty = !!record.isDirty;
    if (text === known.getText()) {
      if (Number.isInteger(record.version)) known._version = record.version;
      return;
    }
    const contentChanges = known._applyChanges([{ text }], record.version);
    changed.fire({ document: known, contentChanges, reason: undefined });
  });

  notificationHandlers.set('docs.change', (uri, version, changes, isDirty, reason) => {
    const document = documentFor(uri);
    if (!document) return log('warn', `a change arrived for ${uri}, which is not open`);
    const contentChanges = document._applyChanges(Array.isArray(changes) ? changes : [], version);
    if (typeof isDirty === 'boolean') document._isDirty = isDirty;
    changed.fire({ document, contentChanges, reason: reason === 1 || reason === 2 ? reason : undefined });
  });

  notificationHandlers.set('docs.close', (uri) => {
    const document = documentFor(uri);
    if (!document) return;
    documents.delete(document.uri.toString());
    document._isClosed = true;
    closed.fire(document);
  });

  // A new language is, to extensions, the document closed and opened again.
  notificationHandlers.set('docs.language', (uri, languageId) => {
    const document = documentFor(uri);
    if (!document || document.languageId === languageId) return;
    closed.fire(document);
    document._languageId = String(languageId);
    opened.fire(document);
  });

  notificationHandlers.set('docs.saved', (uri) => {
    const document = documentFor(uri);
    if (!document) return;
    document._isDirty = false;
    saved.fire(document);
  });

  // The interface asks for the text of a document of a scheme an extension serves.
  requestHandlers.set('content.provide', async (uri) => {
    const target = toUri(uri);
    const provider = contentProviders.get(target.scheme);
    if (!provider) throw new Error(`no content provider is registered for '${target.scheme}'`);
    const source = new deps.CancellationTokenSource();
    const text = await provider.provideTextDocumentContent(target, source.token);
    return typeof text === 'string' ? text : null;
  });

  // ------------------------------------------------------------ what extensions call

  async function openVirtual(uri) {
    const provider = contentProviders.get(uri.scheme);
    if (!provider) throw new Error(`cannot open ${uri.toString()}: no content provider for '${uri.scheme}'`);
    const source = new deps.CancellationTokenSource();
    const text = await provider.provideTextDocumentContent(uri, source.token);
    if (typeof text !== 'string') throw new Error(`cannot open ${uri.toString()}: the provider gave no text`);
    const known = documentFor(uri);
    if (known) return known;
    const document = adopt({ uri, languageId: 'plaintext', version: 1, text, readOnly: true });
    await request('workspace.openVirtualDocument', uri.toString(), text, document.languageId).catch((error) =>
      log('warn', `the interface did not take ${uri.toString()}: ${error && error.message}`),
    );
    return document;
  }

  async function openTextDocument(target) {
    if (target === undefined || (target && typeof target === 'object' && !(target instanceof Uri) && typeof target.scheme !== 'string')) {
      const options = target || {};
      const uri = new Uri('untitled', '', `Untitled-${++untitledCounter}`);
      return adopt({ uri, languageId: options.language || 'plaintext', version: 1, text: options.content || '', isDirty: !!options.content });
    }
    const uri = toUri(target);
    const known = documentFor(uri);
    if (known) return known;
    if (uri.scheme === 'untitled') return adopt({ uri, languageId: 'plaintext', version: 1, text: '' });
    if (uri.scheme !== 'file') return openVirtual(uri);
    const record = await request('workspace.openDocument', uri.toString());
    if (!record || typeof record.text !== 'string') throw new Error(`cannot open ${uri.toString()}`);
    // The interface may have shown the file meanwhile.
    return documentFor(uri) || adopt({ ...record, uri });
  }

  function registerTextDocumentContentProvider(scheme, provider) {
    const key = String(scheme);
    if (key === 'file' || key === 'untitled') throw new Error(`the scheme '${key}' cannot have a content provider`);
    if (contentProviders.has(key)) throw new Error(`a content provider for '${key}' is already registered`);
    contentProviders.set(key, provider);
    let subscription;
    if (provider && typeof provider.onDidChange === 'function') {
      subscription = provider.onDidChange(async (uri) => {
        const document = documentFor(uri);
        if (!document) return;
        try {
          const source = new deps.CancellationTokenSource();
          const text = await provider.provideTextDocumentContent(document.uri, source.token);
          if (typeof text !== 'string' || text === document.getText()) return;
          const contentChanges = document._applyChanges([{ text }]);
          changed.fire({ document, contentChanges, reason: undefined });
          await request('workspace.updateVirtualDocument', document.uri.toString(), text);
        } catch (error) {
          log('warn', `updating ${document.uri.toString()} failed: ${error && error.message}`);
        }
      });
    }
    return new Disposable(() => {
      if (contentProviders.get(key) === provider) contentProviders.delete(key);
      if (subscription) subscription.dispose();
    });
  }

  async function applyEdit(edit) {
    if (!(edit instanceof types.WorkspaceEdit)) throw new Error('applyEdit needs a WorkspaceEdit');
    const operations = edit._operations().map(operationToWire);
    if (operations.length === 0) return true;
    return !!(await request('workspace.applyEdit', { operations }));
  }

  function workspaceApi() {
    return {
      get textDocuments() {
        return [...documents.values()];
      },
      openTextDocument,
      registerTextDocumentContentProvider,
      applyEdit,
      save: async (uri) => {
        const document = documentFor(uri);
        if (!document) return undefined;
        return (await document.save()) ? document.uri : undefined;
      },
      saveAll: async (includeUntitled) => !!(await request('workspace.saveAll', !!includeUntitled)),
      onDidOpenTextDocument: opened.event,
      onDidChangeTextDocument: changed.event,
      onDidCloseTextDocument: closed.event,
      onDidSaveTextDocument: saved.event,
      onWillSaveTextDocument: willSave.event,
    };
  }

  return { documentFor, openTextDocument, workspaceApi, toUri, documents };
}

function editToWire(edit) {
  const record = { range: types.rangeToWire(edit.range), newText: String(edit.newText ?? '') };
  if (edit.newEol) record.newEol = edit.newEol === types.EndOfLine.CRLF ? 'crlf' : 'lf';
  return record;
}

// One operation of a workspace edit as the interface applies it.
function operationToWire(entry) {
  const options = entry.options || {};
  if (entry.kind === 'text') return { kind: 'text', uri: String(entry.uri), edits: entry.edits.map(editToWire) };
  if (entry.kind === 'create') {
    return { kind: 'create', uri: String(entry.uri), overwrite: !!options.overwrite, ignoreIfExists: !!options.ignoreIfExists, contents: options.contents ? Buffer.from(options.contents).toString('utf8') : null };
  }
  if (entry.kind === 'delete') return { kind: 'delete', uri: String(entry.uri), recursive: !!options.recursive, ignoreIfNotExists: !!options.ignoreIfNotExists };
  return { kind: 'rename', oldUri: String(entry.oldUri), newUri: String(entry.newUri), overwrite: !!options.overwrite, ignoreIfExists: !!options.ignoreIfExists };
}

module.exports = { install, operationToWire };
