'use strict';
// One text document as extensions see it: its text with line arithmetic (offsets, positions, words)
// and the changes the interface reports applied to it in order.

const { Position, Range, EndOfLine } = require('./types.cjs');

// Words as the editor understands them by default: numbers with a fraction, else runs of anything
// that is not punctuation or white space.
const DEFAULT_WORD_PATTERN = /(-?\d*\.\d\w*)|([^`~!@#$%^&*()\-=+[{\]}\\|;:'",.<>/?\s]+)/g;

function lineStartsOf(text) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 13 /* \r */) {
      if (text.charCodeAt(i + 1) === 10) i++;
      starts.push(i + 1);
    } else if (code === 10 /* \n */) {
      starts.push(i + 1);
    }
  }
  return starts;
}

class TextDocument {
  // record: {uri (a Uri), languageId, version, text, isDirty, eol}; save: (document) => Promise<boolean>
  constructor(record, save) {
    this._uri = record.uri;
    this._languageId = record.languageId || 'plaintext';
    this._version = Number.isInteger(record.version) ? record.version : 1;
    this._isDirty = !!record.isDirty;
    this._isClosed = false;
    this._save = save;
    this._readOnly = !!record.readOnly;
    this._setText(typeof record.text === 'string' ? record.text : '');
    if (record.eol === 'crlf' || record.eol === EndOfLine.CRLF) this._eol = EndOfLine.CRLF;
  }

  get uri() {
    return this._uri;
  }
  get fileName() {
    return this._uri.fsPath;
  }
  get isUntitled() {
    return this._uri.scheme === 'untitled';
  }
  get languageId() {
    return this._languageId;
  }
  get version() {
    return this._version;
  }
  get isDirty() {
    return this._isDirty;
  }
  get isClosed() {
    return this._isClosed;
  }
  get eol() {
    return this._eol;
  }
  get lineCount() {
    return this._lineStarts.length;
  }
  get encoding() {
    return 'utf8';
  }

  save() {
    if (this._isClosed) return Promise.resolve(false);
    return this._save(this);
  }

  getText(range) {
    if (!range) return this._text;
    const valid = this.validateRange(range);
    return this._text.slice(this.offsetAt(valid.start), this.offsetAt(valid.end));
  }

  // The length of a line without its line break.
  _lineLength(line) {
    const start = this._lineStarts[line];
    let end = line + 1 < this._lineStarts.length ? this._lineStarts[line + 1] : this._text.length;
    if (end > start && this._text.charCodeAt(end - 1) === 10) end--;
    if (end > start && this._text.charCodeAt(end - 1) === 13) end--;
    return end - start;
  }

  lineAt(lineOrPosition) {
    const line = typeof lineOrPosition === 'number' ? lineOrPosition : lineOrPosition && lineOrPosition.line;
    if (!Number.isInteger(line) || line < 0 || line >= this.lineCount) throw new Error('Illegal value for `line`');
    const start = this._lineStarts[line];
    const text = this._text.substr(start, this._lineLength(line));
    const nextStart = line + 1 < this.lineCount ? new Position(line + 1, 0) : new Position(line, text.length);
    const firstNonWhitespace = text.search(/\S/);
    return {
      lineNumber: line,
      text,
      range: new Range(line, 0, line, text.length),
      rangeIncludingLineBreak: new Range(new Position(line, 0), nextStart),
      firstNonWhitespaceCharacterIndex: firstNonWhitespace < 0 ? text.length : firstNonWhitespace,
      isEmptyOrWhitespace: firstNonWhitespace < 0,
    };
  }

  offsetAt(position) {
    const valid = this.validatePosition(position);
    return this._lineStarts[valid.line] + valid.character;
  }

  positionAt(offset) {
    const at = Math.max(0, Math.min(Math.floor(Number(offset) || 0), this._text.length));
    let low = 0;
    let high = this._lineStarts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this._lineStarts[mid] <= at) low = mid;
      else high = mid - 1;
    }
    // An offset inside a line break stands for the end of the line's text.
    return new Position(low, Math.min(at - this._lineStarts[low], this._lineLength(low)));
  }

  validatePosition(position) {
    let line = Math.floor(Number(position.line));
    let character = Math.floor(Number(position.character));
    if (!Number.isFinite(line) || line < 0) return new Position(0, 0);
    if (line >= this.lineCount) {
      line = this.lineCount - 1;
      return new Position(line, this._lineLength(line));
    }
    if (!Number.isFinite(character) || character < 0) character = 0;
    character = Math.min(character, this._lineLength(line));
    if (line === position.line && character === position.character && position instanceof Position) return position;
    return new Position(line, character);
  }

  validateRange(range) {
    const start = this.validatePosition(range.start);
    const end = this.validatePosition(range.end);
    if (range instanceof Range && start === range.start && end === range.end) return range;
    return new Range(start, end);
  }

  getWordRangeAtPosition(position, regex) {
    const valid = this.validatePosition(position);
    const text = this.lineAt(valid.line).text;
    const flags = regex ? (regex.flags.includes('g') ? regex.flags : `${regex.flags}g`) : 'g';
    const pattern = new RegExp((regex || DEFAULT_WORD_PATTERN).source, flags);
    for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
      if (match[0].length === 0) {
        pattern.lastIndex++;
        continue;
      }
      const start = match.index;
      const end = start + match[0].length;
      if (start <= valid.character && valid.character <= end) return new Range(valid.line, start, valid.line, end);
      if (start > valid.character) break;
    }
    return undefined;
  }

  // Applies the interface's changes, each against the text the previous one left; answers the
  // change records extensions receive.
  _applyChanges(changes, version) {
    const applied = [];
    for (const change of changes) {
      let text = typeof change.text === 'string' ? change.text : '';
      if (!change.range) {
        const whole = new Range(new Position(0, 0), this.positionAt(this._text.length));
        applied.push({ range: whole, rangeOffset: 0, rangeLength: this._text.length, text });
        this._setText(text);
        continue;
      }
      const range = this.validateRange(new Range(change.range.start.line, change.range.start.character, change.range.end.line, change.range.end.character));
      const start = this.offsetAt(range.start);
      const end = this.offsetAt(range.end);
      applied.push({ range, rangeOffset: start, rangeLength: end - start, text });
      this._setText(this._text.slice(0, start) + text + this._text.slice(end));
    }
    if (Number.isInteger(version)) this._version = version;
    else this._version++;
    return applied;
  }

  _replaceAll(text, version) {
    this._setText(text);
    if (Number.isInteger(version)) this._version = version;
    else this._version++;
  }

  _setText(text) {
    this._text = text;
    this._lineStarts = lineStartsOf(text);
    // The first line break decides; a text without one keeps what the document had.
    const newline = text.indexOf('\n');
    if (newline >= 0) this._eol = newline > 0 && text.charCodeAt(newline - 1) === 13 ? EndOfLine.CRLF : EndOfLine.LF;
    else if (this._eol === undefined) this._eol = EndOfLine.LF;
  }
}

module.exports = { TextDocument, DEFAULT_WORD_PATTERN, lineStartsOf };
