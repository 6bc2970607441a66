'use strict';
// The editors the interface shows, mirrored in the host: "editors.update" (the whole set and the
// active one), "editors.selection", "editors.visibleRanges" and "editors.options" keep them current.
// Extensions see them as `window.activeTextEditor` / `visibleTextEditors` with their events, edit
// through them, and decorate them with decoration types.
//
// install({request, notify, notificationHandlers, log, EventEmitter, docs}) answers {windowApi(ext)}.

const types = require('./types.cjs');

const SHOW_WAIT_MS = 5000;

// Plain CSS values of a decoration's options; theme colours have no value here and are left out.
function renderOptionsToWire(options) {
  const out = {};
  if (!options || typeof options !== 'object') return out;
  const keys = [
    'backgroundColor', 'color', 'border', 'borderColor', 'borderStyle', 'borderWidth', 'borderRadius', 'outline', 'outlineColor',
    'outlineStyle', 'outlineWidth', 'fontStyle', 'fontWeight', 'textDecoration', 'opacity', 'letterSpacing', 'cursor', 'overviewRulerColor',
  ];
  for (const key of keys) if (typeof options[key] === 'string') out[key] = options[key];
  if (typeof options.isWholeLine === 'boolean') out.isWholeLine = options.isWholeLine;
  if (typeof options.rangeBehavior === 'number') out.rangeBehavior = options.rangeBehavior;
  for (const side of ['before', 'after']) {
    const part = options[side];
    if (!part || typeof part !== 'object') continue;
    const attachment = {};
    for (const key of ['contentText', 'color', 'backgroundColor', 'border', 'borderColor', 'margin', 'fontStyle', 'fontWeight', 'textDecoration', 'width', 'height']) {
      if (typeof part[key] === 'string') attachment[key] = part[key];
    }
    out[side] = attachment;
  }
  for (const theme of ['light', 'dark']) if (options[theme]) out[theme] = renderOptionsToWire(options[theme]);
  return out;
}

function hoverText(value) {
  if (typeof value === 'string') return value;
  if (value && typeof value.value === 'string') return value.value;
  if (Array.isArray(value)) return value.map(hoverText).filter(Boolean).join('\n\n');
  return undefined;
}

function decorationToWire(item) {
  if (types.Range.isRange(item)) return { range: types.rangeToWire(item) };
  const record = { range: types.rangeToWire(item.range) };
  const hover = hoverText(item.hoverMessage);
  if (hover) record.hoverMessage = hover;
  if (item.renderOptions) record.renderOptions = renderOptionsToWire(item.renderOptions);
  return record;
}

function install(deps) {
  const { request, notify, notificationHandlers, log, EventEmitter, docs } = deps;
  const editors = new Map(); // editor id -> {record, editor}
  let activeId = null;
  const activeChanged = new EventEmitter();
  const visibleChanged = new EventEmitter();
  const selectionChanged = new EventEmitter();
  const visibleRangesChanged = new EventEmitter();
  const optionsChanged = new EventEmitter();
  const viewColumnChanged = new EventEmitter();
  const waiting = new Set(); // resolvers waiting for an editor id to appear
  let decorationCounter = 0;

  const selectionsOf = (record) =>
    (Array.isArray(record.selections) && record.selections.length ? record.selections : [{ anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } }]).map(
      types.selectionFromWire,
    );
  const rangesOf = (list) => (Array.isArray(list) ? list.map(types.rangeFromWire) : []);

  // An editor object belongs to one document shown under `id`: its entry is updated in place while
  // it lasts, and a closed editor (or one whose place now shows another document) answers with what
  // it last knew.
  function makeEditor(id, entry) {
    const state = () => entry;
    const open = () => editors.get(id) === entry;
    const call = (method, ...args) => {
      if (!open()) return Promise.reject(new Error('this editor is closed'));
      return request(method, id, ...args);
    };
    const editor = {
      get document() {
        return docs.documentFor(state().record.uri);
      },
      get selection() {
        return state().selections[0];
      },
      set selection(value) {
        editor.selections = [value];
      },
      get selections() {
        return state().selections;
      },
      set selections(value) {
        const list = (Array.isArray(value) ? value : []).map((s) => (types.Selection.isSelection(s) ? s : new types.Selection(s.start, s.end)));
        if (!list.length) throw new Error('an editor needs at least one selection');
        state().selections = list;
        call('window.editors.setSelections', list.map(types.selectionToWire)).catch((error) => log('warn', `setting selections failed: ${error.message}`));
      },
      get visibleRanges() {
        return state().visibleRanges;
      },
      get options() {
        return state().options;
      },
      set options(value) {
        const change = {};
        for (const key of ['tabSize', 'insertSpaces', 'cursorStyle', 'lineNumbers', 'indentSize']) if (value && value[key] !== undefined) change[key] = value[key];
        state().options = { ...state().options, ...change };
        call('window.editors.setOptions', change).catch((error) => log('warn', `setting editor options failed: ${error.message}`));
      },
      get viewColumn() {
        return state().record.viewColumn ?? undefined;
      },
      async edit(callback, options) {
        const document = editor.document;
        const edits = [];
        let eol = null;
        const builder = {
          replace: (location, value) => edits.push({ range: types.rangeToWire(types.Range.isRange(location) ? location : new types.Range(location, location)), newText: String(value) }),
          insert: (position, value) => edits.push({ range: types.rangeToWire(new types.Range(position, position)), newText: String(value) }),
          delete: (location) => edits.push({ range: types.rangeToWire(location), newText: '' }),
          setEndOfLine: (value) => (eol = value === types.EndOfLine.CRLF ? 'crlf' : 'lf'),
        };
        callback(builder);
        const opts = options || {};
        return !!(await call('window.editors.edit', {
          version: document ? document.version : null,
          edits,
          eol,
          undoStopBefore: opts.undoStopBefore !== false,
          undoStopAfter: opts.undoStopAfter !== false,
        }));
      },
      async insertSnippet(snippet, location, options) {
        const value = typeof snippet === 'string' ? snippet : snippet && snippet.value;
        let ranges = null;
        if (location) {
          const list = Array.isArray(location) ? location : [location];
          ranges = list.map((item) => types.rangeToWire(types.Range.isRange(item) ? item : new types.Range(item, item)));
        }
        const opts = options || {};
        return !!(await call('window.editors.insertSnippet', String(value ?? ''), ranges, { undoStopBefore: opts.undoStopBefore !== false, undoStopAfter: opts.undoStopAfter !== false }));
      },
      revealRange(range, revealType) {
        call('window.editors.reveal', types.rangeToWire(range), typeof revealType === 'number' ? revealType : 0).catch(() => {});
      },
      setDecorations(decorationType, rangesOrOptions) {
        if (!open() || !decorationType || typeof decorationType.key !== 'string') return;
        notify('window.editors.setDecorations', id, decorationType.key, (rangesOrOptions || []).map(decorationToWire));
      },
      show(column) {
        showTextDocument(editor.document, { viewColumn: column });
      },
      hide() {},
    };
    return editor;
  }

  // The interface's whole set of editors and the active one; editors that stay keep their objects.
  notificationHandlers.set('editors.update', (list, active) => {
    const visibleBefore = visibleTextEditors();
    const activeBefore = activeTextEditor();
    const seen = new Set();
    for (const record of Array.isArray(list) ? list : []) {
      if (!record || typeof record.id !== 'string' || typeof record.uri !== 'string') continue;
      seen.add(record.id);
      const known = editors.get(record.id);
      const selections = selectionsOf(record);
      const visibleRanges = rangesOf(record.visibleRanges);
      const options = record.options && typeof record.options === 'object' ? { ...record.options } : {};
      // The interface's editor may show another file in the same place (a preview tab): for
      // extensions that is the old editor closing and a new one opening, as an editor shows one
      // document for its whole life.
      if (known && known.record.uri === record.uri) {
        const columnMoved = known.record.viewColumn !== record.viewColumn;
        Object.assign(known, { record, selections, visibleRanges, options });
        if (columnMoved) viewColumnChanged.fire({ textEditor: known.editor, viewColumn: record.viewColumn });
      } else {
        const entry = { record, selections, visibleRanges, options };
        entry.editor = makeEditor(record.id, entry);
        editors.set(record.id, entry);
      }
    }
    for (const id of [...editors.keys()]) if (!seen.has(id)) editors.delete(id);
    activeId = typeof active === 'string' && editors.has(active) ? active : null;
    const visibleNow = visibleTextEditors();
    if (visibleNow.length !== visibleBefore.length || visibleNow.some((editor, index) => editor !== visibleBefore[index])) visibleChanged.fire(visibleNow);
    if (activeTextEditor() !== activeBefore) activeChanged.fire(activeTextEditor());
    for (const resolve of [...waiting]) resolve();
  });

  notificationHandlers.set('editors.selection', (id, selections, kind) => {
    const entry = editors.get(id);
    if (!entry) return;
    entry.selections = selectionsOf({ selections });
    selectionChanged.fire({ textEditor: entry.editor, selections: entry.selections, kind: typeof kind === 'number' ? kind : undefined });
  });

  notificationHandlers.set('editors.visibleRanges', (id, ranges) => {
    const entry = editors.get(id);
    if (!entry) return;
    entry.visibleRanges = rangesOf(ranges);
    visibleRangesChanged.fire({ textEditor: entry.editor, visibleRanges: entry.visibleRanges });
  });

  notificationHandlers.set('editors.options', (id, options) => {
    const entry = editors.get(id);
    if (!entry || !options || typeof options !== 'object') return;
    entry.options = { ...entry.options, ...options };
    optionsChanged.fire({ textEditor: entry.editor, options: entry.options });
  });

  // An editor counts once the host has its document: an extension may read `editor.document` of any
  // editor it is given, and the editor's notice can arrive before the document's.
  const shown = (entry) => !!entry && !!docs.documentFor(entry.record.uri);

  function activeTextEditor() {
    const entry = activeId ? editors.get(activeId) : undefined;
    return shown(entry) ? entry.editor : undefined;
  }

  function visibleTextEditors() {
    return [...editors.values()].filter(shown).map((entry) => entry.editor);
  }

  // A document whose editor was already there: the editor now shows, as if it had just opened.
  docs.workspaceApi(null).onDidOpenTextDocument((document) => {
    const waited = [...editors.values()].filter((entry) => docs.documentFor(entry.record.uri) === document);
    if (!waited.length) return;
    visibleChanged.fire(visibleTextEditors());
    if (activeId && waited.some((entry) => entry === editors.get(activeId))) activeChanged.fire(activeTextEditor());
  });

  // The editor the interface opened under `id`, once its "editors.update" has arrived.
  function editorWhenKnown(id) {
    if (editors.has(id)) return Promise.resolve(editors.get(id).editor);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiting.delete(check);
        reject(new Error('the editor did not open in time'));
      }, SHOW_WAIT_MS);
      const check = () => {
        if (!editors.has(id)) return;
        clearTimeout(timer);
        waiting.delete(check);
        resolve(editors.get(id).editor);
      };
      waiting.add(check);
    });
  }

  async function showTextDocument(target, columnOrOptions, preserveFocus) {
    const uri = target && target.uri ? target.uri : docs.toUri(target);
    if (uri.scheme !== 'file' && !docs.documentFor(uri)) await docs.openTextDocument(uri);
    const options = {};
    if (typeof columnOrOptions === 'number') {
      options.viewColumn = columnOrOptions;
      options.preserveFocus = !!preserveFocus;
    } else if (columnOrOptions && typeof columnOrOptions === 'object') {
      if (typeof columnOrOptions.viewColumn === 'number') options.viewColumn = columnOrOptions.viewColumn;
      options.preserveFocus = !!columnOrOptions.preserveFocus;
      if (typeof columnOrOptions.preview === 'boolean') options.preview = columnOrOptions.preview;
      if (columnOrOptions.selection) options.selection = types.rangeToWire(columnOrOptions.selection);
    }
    const id = await request('window.showTextDocument', uri.toString(), options);
    if (typeof id !== 'string') throw new Error(`could not show ${uri.toString()}`);
    return editorWhenKnown(id);
  }

  function createTextEditorDecorationType(options) {
    const key = `zolt-decoration-${++decorationCounter}`;
    notify('window.decorationType.create', key, renderOptionsToWire(options));
    let disposed = false;
    return {
      key,
      dispose() {
        if (disposed) return;
        disposed = true;
        notify('window.decorationType.dispose', key);
      },
    };
  }

  function windowApi() {
    return {
      get activeTextEditor() {
        return activeTextEditor();
      },
      get visibleTextEditors() {
        return visibleTextEditors();
      },
      onDidChangeActiveTextEditor: activeChanged.event,
      onDidChangeVisibleTextEditors: visibleChanged.event,
      onDidChangeTextEditorSelection: selectionChanged.event,
      onDidChangeTextEditorVisibleRanges: visibleRangesChanged.event,
      onDidChangeTextEditorOptions: optionsChanged.event,
      onDidChangeTextEditorViewColumn: viewColumnChanged.event,
      showTextDocument,
      createTextEditorDecorationType,
    };
  }

  return { windowApi, activeTextEditor, visibleTextEditors };
}

module.exports = { install, renderOptionsToWire, decorationToWire };
