'use strict';
// Diagnostic collections of extensions ("diagnostics.change" / "diagnostics.clear" to the interface,
// which shows them as editor markers and Problems rows), and the language calls that stand on
// documents: the list of languages, a document's language and a language's configuration.
//
// install({request, notify, log, Uri, EventEmitter, Disposable, docs}) answers {languagesApi(ext)}.

const types = require('./types.cjs');

function diagnosticToWire(diagnostic) {
  const record = {
    range: types.rangeToWire(diagnostic.range),
    message: String(diagnostic.message ?? ''),
    severity: [0, 1, 2, 3].includes(diagnostic.severity) ? diagnostic.severity : 0,
  };
  if (diagnostic.source !== undefined && diagnostic.source !== null) record.source = String(diagnostic.source);
  const code = diagnostic.code && typeof diagnostic.code === 'object' ? diagnostic.code.value : diagnostic.code;
  if (code !== undefined && code !== null) record.code = String(code);
  if (Array.isArray(diagnostic.tags)) record.tags = diagnostic.tags.filter((tag) => tag === 1 || tag === 2);
  return record;
}

// A regular expression as text the interface can rebuild, flags apart.
function regexToWire(value) {
  if (value instanceof RegExp) return { source: value.source, flags: value.flags.replace(/[gy]/g, '') };
  if (typeof value === 'string') return { source: value, flags: '' };
  return null;
}

// What the editor can take of a language configuration: comments, brackets, auto-closing and
// surrounding pairs, the word pattern and indentation rules.
function languageConfigurationToWire(config) {
  const record = {};
  if (config.comments) record.comments = { lineComment: config.comments.lineComment ?? null, blockComment: config.comments.blockComment ?? null };
  if (Array.isArray(config.brackets)) record.brackets = config.brackets.filter((pair) => Array.isArray(pair) && pair.length === 2).map((pair) => pair.map(String));
  if (config.wordPattern) record.wordPattern = regexToWire(config.wordPattern);
  if (Array.isArray(config.autoClosingPairs)) record.autoClosingPairs = config.autoClosingPairs.map((pair) => ({ open: String(pair.open), close: String(pair.close), notIn: pair.notIn }));
  if (Array.isArray(config.surroundingPairs)) record.surroundingPairs = config.surroundingPairs.map((pair) => ({ open: String(pair.open), close: String(pair.close) }));
  if (config.indentationRules) {
    const rules = {};
    for (const key of ['increaseIndentPattern', 'decreaseIndentPattern', 'indentNextLinePattern', 'unIndentedLinePattern']) {
      if (config.indentationRules[key]) rules[key] = regexToWire(config.indentationRules[key]);
    }
    record.indentationRules = rules;
  }
  return record;
}

function install(deps) {
  const { request, notify, Uri, EventEmitter, Disposable, docs } = deps;
  const collections = new Map(); // owner -> Map(uri text -> {uri, diagnostics})
  const diagnosticsChanged = new EventEmitter();
  let ownerCounter = 0;
  let configurationCounter = 0;

  function createDiagnosticCollection(name) {
    const label = typeof name === 'string' && name ? name : 'extension';
    const owner = `${label}#${++ownerCounter}`;
    const entries = new Map();
    collections.set(owner, entries);
    let disposed = false;
    const alive = () => {
      if (disposed) throw new Error('this diagnostic collection is disposed');
    };
    const send = (uris) => {
      const changes = uris.map((key) => [key, (entries.get(key)?.diagnostics || []).map(diagnosticToWire)]);
      notify('diagnostics.change', owner, label, changes);
      diagnosticsChanged.fire({ uris: uris.map((key) => Uri.parse(key)) });
    };
    const setOne = (uri, list) => {
      const key = docs.toUri(uri).toString();
      if (!list || list.length === 0) entries.delete(key);
      else entries.set(key, { uri: docs.toUri(uri), diagnostics: [...list] });
      return key;
    };
    const collection = {
      name: label,
      set(uriOrEntries, list) {
        alive();
        if (Array.isArray(uriOrEntries)) {
          // Pairs: an undefined list clears what was given for the file before it in the same call.
          const touched = new Set();
          const merged = new Map();
          for (const [uri, items] of uriOrEntries) {
            const key = docs.toUri(uri).toString();
            if (!items) merged.set(key, { uri, list: [] });
            else merged.set(key, { uri, list: [...(merged.get(key)?.list || []), ...items] });
          }
          for (const { uri, list: items } of merged.values()) touched.add(setOne(uri, items));
          send([...touched]);
          return;
        }
        send([setOne(uriOrEntries, list)]);
      },
      delete(uri) {
        alive();
        send([setOne(uri, [])]);
      },
      clear() {
        alive();
        const keys = [...entries.keys()];
        entries.clear();
        notify('diagnostics.clear', owner);
        if (keys.length) diagnosticsChanged.fire({ uris: keys.map((key) => Uri.parse(key)) });
      },
      forEach(callback, thisArg) {
        for (const entry of entries.values()) callback.call(thisArg, entry.uri, entry.diagnostics, collection);
      },
      get(uri) {
        return entries.get(docs.toUri(uri).toString())?.diagnostics;
      },
      has(uri) {
        return entries.has(docs.toUri(uri).toString());
      },
      dispose() {
        if (disposed) return;
        disposed = true;
        entries.clear();
        collections.delete(owner);
        notify('diagnostics.clear', owner);
      },
      [Symbol.iterator]: function* iterate() {
        for (const entry of entries.values()) yield [entry.uri, entry.diagnostics];
      },
    };
    return collection;
  }

  // Every collection's diagnostics for one file, or for all files.
  function getDiagnostics(uri) {
    if (uri !== undefined) {
      const key = docs.toUri(uri).toString();
      return [...collections.values()].flatMap((entries) => entries.get(key)?.diagnostics || []);
    }
    const byUri = new Map();
    for (const entries of collections.values()) {
      for (const [key, entry] of entries) {
        if (!byUri.has(key)) byUri.set(key, [entry.uri, []]);
        byUri.get(key)[1].push(...entry.diagnostics);
      }
    }
    return [...byUri.values()];
  }

  async function setTextDocumentLanguage(document, languageId) {
    const uri = document.uri.toString();
    await request('languages.setDocumentLanguage', uri, String(languageId));
    const current = docs.documentFor(uri);
    // The interface says the new language with "docs.language"; a document it does not show is
    // changed here.
    if (current && current.languageId !== languageId) current._languageId = String(languageId);
    return current || document;
  }

  function setLanguageConfiguration(languageId, configuration) {
    const handle = `lc${++configurationCounter}`;
    notify('languages.setConfiguration', handle, String(languageId), languageConfigurationToWire(configuration || {}));
    return new Disposable(() => notify('languages.setConfiguration', handle, String(languageId), null));
  }

  function languagesApi() {
    return {
      createDiagnosticCollection,
      getDiagnostics,
      onDidChangeDiagnostics: diagnosticsChanged.event,
      getLanguages: async () => {
        const list = await request('languages.getLanguages');
        return Array.isArray(list) ? list.map(String) : [];
      },
      setTextDocumentLanguage,
      setLanguageConfiguration,
    };
  }

  return { languagesApi, getDiagnostics };
}

module.exports = { install, diagnosticToWire, languageConfigurationToWire };
