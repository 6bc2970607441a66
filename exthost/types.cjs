'use strict';
// The value classes editor extensions build and receive: positions, ranges, selections, locations,
// diagnostics, text and workspace edits, snippets. Positions are zero-based lines and UTF-16
// characters, as extensions expect. `toWire` / `fromWire` helpers give the plain records that travel
// between the host and the interface.

class Position {
  constructor(line, character) {
    if (!Number.isInteger(line) || line < 0) throw new Error('Illegal argument: line must be a non-negative integer');
    if (!Number.isInteger(character) || character < 0) throw new Error('Illegal argument: character must be a non-negative integer');
    this._line = line;
    this._character = character;
  }
  get line() {
    return this._line;
  }
  get character() {
    return this._character;
  }
  static isPosition(value) {
    return value instanceof Position || (!!value && Number.isInteger(value.line) && Number.isInteger(value.character));
  }
  compareTo(other) {
    if (this._line !== other.line) return this._line < other.line ? -1 : 1;
    if (this._character !== other.character) return this._character < other.character ? -1 : 1;
    return 0;
  }
  isBefore(other) {
    return this.compareTo(other) < 0;
  }
  isBeforeOrEqual(other) {
    return this.compareTo(other) <= 0;
  }
  isAfter(other) {
    return this.compareTo(other) > 0;
  }
  isAfterOrEqual(other) {
    return this.compareTo(other) >= 0;
  }
  isEqual(other) {
    return this.compareTo(other) === 0;
  }
  translate(lineDeltaOrChange, characterDelta) {
    let lineDelta = lineDeltaOrChange;
    if (lineDeltaOrChange && typeof lineDeltaOrChange === 'object') {
      lineDelta = lineDeltaOrChange.lineDelta;
      characterDelta = lineDeltaOrChange.characterDelta;
    }
    return new Position(this._line + (lineDelta || 0), this._character + (characterDelta || 0));
  }
  with(lineOrChange, character) {
    let line = lineOrChange;
    if (lineOrChange && typeof lineOrChange === 'object') {
      line = lineOrChange.line;
      character = lineOrChange.character;
    }
    return new Position(line === undefined ? this._line : line, character === undefined ? this._character : character);
  }
  toJSON() {
    return { line: this._line, character: this._character };
  }
}

class Range {
  constructor(startOrLine, endOrCharacter, endLine, endCharacter) {
    let start = startOrLine;
    let end = endOrCharacter;
    if (typeof startOrLine === 'number') {
      start = new Position(startOrLine, endOrCharacter);
      end = new Position(endLine, endCharacter);
    }
    if (!Position.isPosition(start) || !Position.isPosition(end)) throw new Error('Illegal argument: a range needs two positions');
    start = toPosition(start);
    end = toPosition(end);
    // A range is always ordered; a selection keeps its direction in anchor and active.
    if (start.isAfter(end)) [start, end] = [end, start];
    this._start = start;
    this._end = end;
  }
  get start() {
    return this._start;
  }
  get end() {
    return this._end;
  }
  static isRange(value) {
    return value instanceof Range || (!!value && Position.isPosition(value.start) && Position.isPosition(value.end));
  }
  get isEmpty() {
    return this._start.isEqual(this._end);
  }
  get isSingleLine() {
    return this._start.line === this._end.line;
  }
  contains(value) {
    if (Range.isRange(value)) return this.contains(value.start) && this.contains(value.end);
    return toPosition(value).isAfterOrEqual(this._start) && toPosition(value).isBeforeOrEqual(this._end);
  }
  isEqual(other) {
    return this._start.isEqual(other.start) && this._end.isEqual(other.end);
  }
  intersection(other) {
    const start = this._start.isAfter(other.start) ? this._start : toPosition(other.start);
    const end = this._end.isBefore(other.end) ? this._end : toPosition(other.end);
    return start.isAfter(end) ? undefined : new Range(start, end);
  }
  union(other) {
    const start = this._start.isBefore(other.start) ? this._start : toPosition(other.start);
    const end = this._end.isAfter(other.end) ? this._end : toPosition(other.end);
    return new Range(start, end);
  }
  with(startOrChange, end) {
    let start = startOrChange;
    if (startOrChange && !Position.isPosition(startOrChange) && typeof startOrChange === 'object') {
      start = startOrChange.start;
      end = startOrChange.end;
    }
    return new Range(start || this._start, end || this._end);
  }
  toJSON() {
    return { start: this._start.toJSON(), end: this._end.toJSON() };
  }
}

class Selection extends Range {
  constructor(anchorOrLine, activeOrCharacter, activeLine, activeCharacter) {
    let anchor = anchorOrLine;
    let active = activeOrCharacter;
    if (typeof anchorOrLine === 'number') {
      anchor = new Position(anchorOrLine, activeOrCharacter);
      active = new Position(activeLine, activeCharacter);
    }
    super(anchor, active);
    this._anchor = toPosition(anchor);
    this._active = toPosition(active);
  }
  get anchor() {
    return this._anchor;
  }
  get active() {
    return this._active;
  }
  get isReversed() {
    return this._anchor.isAfter(this._active);
  }
  static isSelection(value) {
    return value instanceof Selection || (!!value && Position.isPosition(value.anchor) && Position.isPosition(value.active));
  }
  toJSON() {
    return { start: this.start.toJSON(), end: this.end.toJSON(), anchor: this._anchor.toJSON(), active: this._active.toJSON() };
  }
}

class Location {
  constructor(uri, rangeOrPosition) {
    this.uri = uri;
    this.range = Range.isRange(rangeOrPosition) ? toRange(rangeOrPosition) : new Range(rangeOrPosition, rangeOrPosition);
  }
}

const DiagnosticSeverity = { Error: 0, Warning: 1, Information: 2, Hint: 3 };
const DiagnosticTag = { Unnecessary: 1, Deprecated: 2 };

class DiagnosticRelatedInformation {
  constructor(location, message) {
    this.location = location;
    this.message = message;
  }
}

class Diagnostic {
  constructor(range, message, severity) {
    this.range = range;
    this.message = message;
    this.severity = severity === undefined ? DiagnosticSeverity.Error : severity;
    this.source = undefined;
    this.code = undefined;
    this.tags = undefined;
    this.relatedInformation = undefined;
  }
}

const EndOfLine = { LF: 1, CRLF: 2 };

class TextEdit {
  constructor(range, newText) {
    this.range = range;
    this.newText = newText;
    this.newEol = undefined;
  }
  static replace(range, newText) {
    return new TextEdit(range, newText);
  }
  static insert(position, newText) {
    return new TextEdit(new Range(position, position), newText);
  }
  static delete(range) {
    return new TextEdit(range, '');
  }
  static setEndOfLine(eol) {
    const edit = new TextEdit(new Range(0, 0, 0, 0), '');
    edit.newEol = eol;
    return edit;
  }
}

// The changes of one workspace edit, in the order the extension made them: text edits per file and
// file creations, renames and deletions.
class WorkspaceEdit {
  constructor() {
    this._entries = [];
  }
  _textEntry(uri) {
    const key = String(uri);
    const last = this._entries[this._entries.length - 1];
    if (last && last.kind === 'text' && String(last.uri) === key) return last;
    const entry = { kind: 'text', uri, edits: [] };
    this._entries.push(entry);
    return entry;
  }
  replace(uri, range, newText) {
    this._textEntry(uri).edits.push(new TextEdit(range, newText));
  }
  insert(uri, position, newText) {
    this._textEntry(uri).edits.push(TextEdit.insert(position, newText));
  }
  delete(uri, range) {
    this._textEntry(uri).edits.push(TextEdit.delete(range));
  }
  set(uri, edits) {
    const key = String(uri);
    this._entries = this._entries.filter((entry) => !(entry.kind === 'text' && String(entry.uri) === key));
    if (!edits) return;
    const entry = { kind: 'text', uri, edits: [] };
    for (const item of edits) entry.edits.push(Array.isArray(item) ? item[0] : item);
    this._entries.push(entry);
  }
  has(uri) {
    const key = String(uri);
    return this._entries.some((entry) => entry.kind === 'text' && String(entry.uri) === key);
  }
  get(uri) {
    const key = String(uri);
    return this._entries.filter((entry) => entry.kind === 'text' && String(entry.uri) === key).flatMap((entry) => entry.edits);
  }
  entries() {
    const byUri = new Map();
    for (const entry of this._entries) {
      if (entry.kind !== 'text') continue;
      const key = String(entry.uri);
      if (!byUri.has(key)) byUri.set(key, [entry.uri, []]);
      byUri.get(key)[1].push(...entry.edits);
    }
    return [...byUri.values()];
  }
  get size() {
    return new Set(this._entries.map((entry) => String(entry.uri || entry.oldUri))).size;
  }
  createFile(uri, options) {
    this._entries.push({ kind: 'create', uri, options: options || {} });
  }
  deleteFile(uri, options) {
    this._entries.push({ kind: 'delete', uri, options: options || {} });
  }
  renameFile(oldUri, newUri, options) {
    this._entries.push({ kind: 'rename', oldUri, newUri, options: options || {} });
  }
  _operations() {
    return this._entries;
  }
}

class SnippetString {
  constructor(value) {
    this.value = value || '';
  }
  static escape(text) {
    return String(text).replace(/[$}\\]/g, '\\$&');
  }
  appendText(text) {
    this.value += SnippetString.escape(text);
    return this;
  }
  appendTabstop(number) {
    this.value += `$${number === undefined ? 0 : number}`;
    return this;
  }
  appendPlaceholder(value, number) {
    const inner = typeof value === 'function' ? (value(new SnippetString()), '') : SnippetString.escape(value);
    this.value += `\${${number === undefined ? 1 : number}:${inner}}`;
    return this;
  }
  appendChoice(values, number) {
    const choices = values.map((v) => String(v).replace(/[$}\\,|]/g, '\\$&')).join(',');
    this.value += `\${${number === undefined ? 1 : number}|${choices}|}`;
    return this;
  }
  appendVariable(name, defaultValue) {
    this.value += defaultValue === undefined ? `\${${name}}` : `\${${name}:${SnippetString.escape(defaultValue)}}`;
    return this;
  }
}

const TextEditorRevealType = { Default: 0, InCenter: 1, InCenterIfOutsideViewport: 2, AtTop: 3 };
const TextEditorSelectionChangeKind = { Keyboard: 1, Mouse: 2, Command: 3 };
const TextEditorCursorStyle = { Line: 1, Block: 2, Underline: 3, LineThin: 4, BlockOutline: 5, UnderlineThin: 6 };
const TextEditorLineNumbersStyle = { Off: 0, On: 1, Relative: 2 };
const DecorationRangeBehavior = { OpenOpen: 0, ClosedClosed: 1, OpenClosed: 2, ClosedOpen: 3 };
const OverviewRulerLane = { Left: 1, Center: 2, Right: 4, Full: 7 };
const TextDocumentChangeReason = { Undo: 1, Redo: 2 };
const IndentAction = { None: 0, Indent: 1, IndentOutdent: 2, Outdent: 3 };

class ThemeColor {
  constructor(id) {
    this.id = id;
  }
}

function toPosition(value) {
  return value instanceof Position ? value : new Position(value.line, value.character);
}

function toRange(value) {
  return value instanceof Range ? value : new Range(toPosition(value.start), toPosition(value.end));
}

// Plain records for the wire.
const positionToWire = (p) => ({ line: p.line, character: p.character });
const rangeToWire = (r) => ({ start: positionToWire(r.start), end: positionToWire(r.end) });
const rangeFromWire = (r) => new Range(r.start.line, r.start.character, r.end.line, r.end.character);
const selectionToWire = (s) => ({ anchor: positionToWire(s.anchor || s.start), active: positionToWire(s.active || s.end) });
const selectionFromWire = (s) => new Selection(s.anchor.line, s.anchor.character, s.active.line, s.active.character);

// What the `vscode` module offers of this file.
const publicTypes = {
  Position,
  Range,
  Selection,
  Location,
  Diagnostic,
  DiagnosticSeverity,
  DiagnosticTag,
  DiagnosticRelatedInformation,
  EndOfLine,
  TextEdit,
  WorkspaceEdit,
  SnippetString,
  ThemeColor,
  TextEditorRevealType,
  TextEditorSelectionChangeKind,
  TextEditorCursorStyle,
  TextEditorLineNumbersStyle,
  DecorationRangeBehavior,
  OverviewRulerLane,
  TextDocumentChangeReason,
  IndentAction,
};

module.exports = {
  publicTypes,
  ...publicTypes,
  toPosition,
  toRange,
  positionToWire,
  rangeToWire,
  rangeFromWire,
  selectionToWire,
  selectionFromWire,
};
