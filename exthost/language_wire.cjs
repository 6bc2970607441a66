'use strict';
// What language providers answer, made plain JSON for the interface. Shapes follow the language
// server protocol (0-based lines and UTF-16 characters, kinds numbered as that protocol numbers them),
// so that the interface converts extensions' answers and language servers' answers alike.

const { SnippetString } = require('./types.cjs');

const uriText = (uri) => (uri === undefined || uri === null ? null : typeof uri === 'string' ? uri : uri.toString());

function position(value) {
  return { line: value.line, character: value.character };
}

// A range, or a position standing for the empty range at it.
function range(value) {
  if (!value) return null;
  if (value.start && value.end) return { start: position(value.start), end: position(value.end) };
  return { start: position(value), end: position(value) };
}

// Markdown strings become {kind: "markdown"}, plain texts stay texts.
function documentation(value) {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (typeof value.value === 'string') {
    if (typeof value.language === 'string') return { kind: 'markdown', value: '```' + value.language + '\n' + value.value + '\n```' };
    return { kind: 'markdown', value: value.value };
  }
  return undefined;
}

function textEdit(edit) {
  return { range: range(edit.range), newText: String(edit.newText ?? '') };
}

function location(value) {
  if (!value) return null;
  if (value.targetUri) {
    const out = { targetUri: uriText(value.targetUri), targetRange: range(value.targetRange) };
    out.targetSelectionRange = range(value.targetSelectionRange || value.targetRange);
    if (value.originSelectionRange) out.originSelectionRange = range(value.originSelectionRange);
    return out;
  }
  if (value.uri && value.range) return { uri: uriText(value.uri), range: range(value.range) };
  return null;
}

function locations(result) {
  const list = Array.isArray(result) ? result : result ? [result] : [];
  return list.map(location).filter(Boolean);
}

// The file operations a workspace edit holds are passed on as the protocol writes them; the
// interface decides what it applies.
function workspaceEdit(edit) {
  if (!edit) return null;
  const documentChanges = [];
  const entries = Array.isArray(edit._entries) ? edit._entries : [];
  for (const entry of entries) {
    if (entry.kind === 'text') {
      documentChanges.push({ textDocument: { uri: uriText(entry.uri), version: null }, edits: entry.edits.map(textEdit) });
    } else if (entry.kind === 'rename') {
      documentChanges.push({ kind: 'rename', oldUri: uriText(entry.oldUri), newUri: uriText(entry.newUri), options: entry.options || {} });
    } else if (entry.kind === 'create' || entry.kind === 'delete') {
      documentChanges.push({ kind: entry.kind, uri: uriText(entry.uri), options: entry.options || {} });
    }
  }
  return { documentChanges };
}

function label(item) {
  return typeof item.label === 'string' ? item.label : item.label && typeof item.label.label === 'string' ? item.label.label : '';
}

// One completion item; `command` turns a command into its record (held by reference in the host).
function completionItem(item, index, command) {
  const out = { label: label(item), id: index };
  if (item.label && typeof item.label === 'object' && (item.label.detail || item.label.description)) {
    out.labelDetails = { detail: item.label.detail, description: item.label.description };
  }
  if (typeof item.kind === 'number') out.kind = item.kind + 1;
  if (typeof item.detail === 'string') out.detail = item.detail;
  const doc = documentation(item.documentation);
  if (doc !== undefined) out.documentation = doc;
  for (const key of ['sortText', 'filterText']) if (typeof item[key] === 'string') out[key] = item[key];
  if (item.preselect) out.preselect = true;
  if (Array.isArray(item.tags) && item.tags.length) out.tags = item.tags.filter((tag) => tag === 1);
  if (Array.isArray(item.commitCharacters)) out.commitCharacters = item.commitCharacters.map(String);
  const snippet = item.insertText instanceof SnippetString || (item.insertText && typeof item.insertText.value === 'string');
  const text = snippet ? item.insertText.value : typeof item.insertText === 'string' ? item.insertText : out.label;
  if (snippet) out.insertTextFormat = 2;
  if (item.range && item.range.inserting && item.range.replacing) {
    out.textEdit = { newText: text, insert: range(item.range.inserting), replace: range(item.range.replacing) };
  } else if (item.range) {
    out.textEdit = { newText: text, range: range(item.range) };
  } else {
    out.insertText = text;
  }
  if (Array.isArray(item.additionalTextEdits)) out.additionalTextEdits = item.additionalTextEdits.map(textEdit);
  if (item.command) out.command = command(item.command);
  return out;
}

function hover(value) {
  if (!value) return null;
  const contents = (Array.isArray(value.contents) ? value.contents : [value.contents])
    .map((item) => (typeof item === 'string' ? { kind: 'markdown', value: item } : documentation(item)))
    .filter((item) => item && item.value !== '');
  const out = { contents };
  if (value.range) out.range = range(value.range);
  return out;
}

function signatureHelp(value) {
  if (!value) return null;
  return {
    signatures: (value.signatures || []).map((signature) => {
      const out = {
        label: String(signature.label),
        documentation: documentation(signature.documentation),
        parameters: (signature.parameters || []).map((parameter) => ({
          label: Array.isArray(parameter.label) ? [parameter.label[0], parameter.label[1]] : String(parameter.label),
          documentation: documentation(parameter.documentation),
        })),
      };
      if (typeof signature.activeParameter === 'number') out.activeParameter = signature.activeParameter;
      return out;
    }),
    activeSignature: value.activeSignature || 0,
    activeParameter: value.activeParameter || 0,
  };
}

function documentSymbol(symbol) {
  if (symbol.location) {
    return { name: String(symbol.name), kind: (symbol.kind || 0) + 1, containerName: symbol.containerName || '', location: location(symbol.location) };
  }
  return {
    name: String(symbol.name),
    detail: symbol.detail || '',
    kind: (symbol.kind || 0) + 1,
    tags: Array.isArray(symbol.tags) ? symbol.tags : [],
    range: range(symbol.range),
    selectionRange: range(symbol.selectionRange || symbol.range),
    children: (symbol.children || []).map(documentSymbol),
  };
}

const color = (value) => ({ red: value.red, green: value.green, blue: value.blue, alpha: value.alpha });

const FOLDING_KINDS = { 1: 'comment', 2: 'imports', 3: 'region' };

function foldingRange(value) {
  const out = { start: value.start, end: value.end };
  if (FOLDING_KINDS[value.kind]) out.kind = FOLDING_KINDS[value.kind];
  return out;
}

// The chain of ranges from the innermost outwards.
function selectionRange(value) {
  const chain = [];
  for (let step = value; step && chain.length < 1000; step = step.parent) chain.push(range(step.range));
  return chain;
}

function tokensData(data) {
  return Array.from(data || []);
}

module.exports = {
  uriText,
  position,
  range,
  documentation,
  textEdit,
  location,
  locations,
  workspaceEdit,
  completionItem,
  hover,
  signatureHelp,
  documentSymbol,
  color,
  foldingRange,
  selectionRange,
  tokensData,
};
