'use strict';
// The value classes language providers build their answers from (positions, ranges, completion
// items, code actions, semantic tokens…), with the names, constructors and enum values extensions
// expect of the `vscode` module.

// Positions, ranges, locations, edits and snippets are the classes of types.cjs, shared with documents.
const { Range, Location } = require('./types.cjs');

const CompletionItemKind = Object.freeze({
  Text: 0, Method: 1, Function: 2, Constructor: 3, Field: 4, Variable: 5, Class: 6, Interface: 7, Module: 8, Property: 9,
  Unit: 10, Value: 11, Enum: 12, Keyword: 13, Snippet: 14, Color: 15, File: 16, Reference: 17, Folder: 18, EnumMember: 19,
  Constant: 20, Struct: 21, Event: 22, Operator: 23, TypeParameter: 24, User: 25, Issue: 26,
});

// A glob under a folder: `base` a folder path, a Uri or a workspace folder.
class RelativePattern {
  constructor(base, pattern) {
    const uri = base && base.uri ? base.uri : base;
    this.baseUri = typeof uri === 'string' ? null : uri;
    this.base = typeof uri === 'string' ? uri : uri && (uri.fsPath || uri.path);
    this.pattern = pattern;
  }
}

class CompletionItem {
  constructor(label, kind) {
    this.label = label;
    this.kind = kind;
  }
}

class CompletionList {
  constructor(items, isIncomplete) {
    this.items = items || [];
    this.isIncomplete = !!isIncomplete;
  }
}

class Hover {
  constructor(contents, range) {
    this.contents = Array.isArray(contents) ? contents : [contents];
    this.range = range;
  }
}

class DocumentHighlight {
  constructor(range, kind) {
    this.range = range;
    this.kind = kind === undefined ? 0 : kind;
  }
}

const SymbolKind = Object.freeze({
  File: 0, Module: 1, Namespace: 2, Package: 3, Class: 4, Method: 5, Property: 6, Field: 7, Constructor: 8, Enum: 9,
  Interface: 10, Function: 11, Variable: 12, Constant: 13, String: 14, Number: 15, Boolean: 16, Array: 17, Object: 18,
  Key: 19, Null: 20, EnumMember: 21, Struct: 22, Event: 23, Operator: 24, TypeParameter: 25,
});

class SymbolInformation {
  // (name, kind, containerName, location) or (name, kind, range, uri, containerName).
  constructor(name, kind, third, fourth, fifth) {
    this.name = name;
    this.kind = kind;
    if (third instanceof Range) {
      this.location = new Location(fourth, third);
      this.containerName = fifth || '';
    } else {
      this.containerName = third || '';
      this.location = fourth;
    }
  }
}

class DocumentSymbol {
  constructor(name, detail, kind, range, selectionRange) {
    this.name = name;
    this.detail = detail;
    this.kind = kind;
    this.range = range;
    this.selectionRange = selectionRange;
    this.children = [];
  }
}

class CodeActionKind {
  constructor(value) {
    this.value = value;
  }
  append(part) {
    return new CodeActionKind(this.value ? `${this.value}.${part}` : part);
  }
  intersects(other) {
    return this.contains(other) || other.contains(this);
  }
  contains(other) {
    return this.value === '' || other.value === this.value || other.value.startsWith(`${this.value}.`);
  }
}
CodeActionKind.Empty = new CodeActionKind('');
CodeActionKind.QuickFix = new CodeActionKind('quickfix');
CodeActionKind.Refactor = new CodeActionKind('refactor');
CodeActionKind.RefactorExtract = new CodeActionKind('refactor.extract');
CodeActionKind.RefactorInline = new CodeActionKind('refactor.inline');
CodeActionKind.RefactorMove = new CodeActionKind('refactor.move');
CodeActionKind.RefactorRewrite = new CodeActionKind('refactor.rewrite');
CodeActionKind.Source = new CodeActionKind('source');
CodeActionKind.SourceOrganizeImports = new CodeActionKind('source.organizeImports');
CodeActionKind.SourceFixAll = new CodeActionKind('source.fixAll');
CodeActionKind.Notebook = new CodeActionKind('notebook');

class CodeAction {
  constructor(title, kind) {
    this.title = title;
    this.kind = kind;
  }
}

class CodeLens {
  constructor(range, command) {
    this.range = range;
    this.command = command;
  }
  get isResolved() {
    return !!this.command;
  }
}

class ParameterInformation {
  constructor(label, documentation) {
    this.label = label;
    this.documentation = documentation;
  }
}

class SignatureInformation {
  constructor(label, documentation) {
    this.label = label;
    this.documentation = documentation;
    this.parameters = [];
  }
}

class SignatureHelp {
  constructor() {
    this.signatures = [];
    this.activeSignature = 0;
    this.activeParameter = 0;
  }
}

class DocumentLink {
  constructor(range, target) {
    this.range = range;
    this.target = target;
  }
}

class Color {
  constructor(red, green, blue, alpha) {
    Object.assign(this, { red, green, blue, alpha });
  }
}

class ColorInformation {
  constructor(range, color) {
    this.range = range;
    this.color = color;
  }
}

class ColorPresentation {
  constructor(label) {
    this.label = label;
  }
}

const FoldingRangeKind = Object.freeze({ Comment: 1, Imports: 2, Region: 3 });

class FoldingRange {
  constructor(start, end, kind) {
    this.start = start;
    this.end = end;
    this.kind = kind;
  }
}

class SelectionRange {
  constructor(range, parent) {
    this.range = range;
    this.parent = parent;
  }
}

class LinkedEditingRanges {
  constructor(ranges, wordPattern) {
    this.ranges = ranges;
    this.wordPattern = wordPattern;
  }
}

const InlayHintKind = Object.freeze({ Type: 1, Parameter: 2 });

class InlayHint {
  constructor(position, label, kind) {
    this.position = position;
    this.label = label;
    this.kind = kind;
  }
}

class InlayHintLabelPart {
  constructor(value) {
    this.value = value;
  }
}

class InlineCompletionItem {
  constructor(insertText, range, command) {
    this.insertText = insertText;
    this.range = range;
    this.command = command;
  }
}

class InlineCompletionList {
  constructor(items) {
    this.items = items;
  }
}

class SemanticTokensLegend {
  constructor(tokenTypes, tokenModifiers) {
    this.tokenTypes = tokenTypes;
    this.tokenModifiers = tokenModifiers || [];
  }
}

class SemanticTokens {
  constructor(data, resultId) {
    this.data = data;
    this.resultId = resultId;
  }
}

class SemanticTokensEdit {
  constructor(start, deleteCount, data) {
    this.start = start;
    this.deleteCount = deleteCount;
    this.data = data;
  }
}

class SemanticTokensEdits {
  constructor(edits, resultId) {
    this.edits = edits;
    this.resultId = resultId;
  }
}

// Collects tokens in any order and encodes them as the relative five-number groups the editor reads.
class SemanticTokensBuilder {
  constructor(legend) {
    this._legend = legend;
    this._tokens = [];
  }
  push(a, b, c, d, e) {
    if (typeof a === 'number') {
      this._tokens.push([a, b, c, d, e || 0]);
      return;
    }
    const range = a;
    if (!this._legend) throw new Error('a legend is needed to push a token by its type name');
    if (!range.isSingleLine) throw new Error('a semantic token cannot span lines');
    const type = this._legend.tokenTypes.indexOf(b);
    if (type < 0) throw new Error(`unknown token type ${b}`);
    let modifiers = 0;
    for (const name of c || []) {
      const index = this._legend.tokenModifiers.indexOf(name);
      if (index < 0) throw new Error(`unknown token modifier ${name}`);
      modifiers |= 1 << index;
    }
    this._tokens.push([range.start.line, range.start.character, range.end.character - range.start.character, type, modifiers]);
  }
  build(resultId) {
    const tokens = [...this._tokens].sort((x, y) => x[0] - y[0] || x[1] - y[1]);
    const data = new Uint32Array(tokens.length * 5);
    let line = 0;
    let character = 0;
    tokens.forEach(([tokenLine, tokenCharacter, length, type, modifiers], i) => {
      data[i * 5] = tokenLine - line;
      data[i * 5 + 1] = tokenLine === line ? tokenCharacter - character : tokenCharacter;
      data.set([length, type, modifiers], i * 5 + 2);
      line = tokenLine;
      character = tokenCharacter;
    });
    return new SemanticTokens(data, resultId);
  }
}

module.exports = {
  RelativePattern,
  CompletionItem,
  CompletionItemKind,
  CompletionItemTag: Object.freeze({ Deprecated: 1 }),
  CompletionList,
  CompletionTriggerKind: Object.freeze({ Invoke: 0, TriggerCharacter: 1, TriggerForIncompleteCompletions: 2 }),
  Hover,
  DocumentHighlight,
  DocumentHighlightKind: Object.freeze({ Text: 0, Read: 1, Write: 2 }),
  SymbolKind,
  SymbolTag: Object.freeze({ Deprecated: 1 }),
  SymbolInformation,
  DocumentSymbol,
  CodeAction,
  CodeActionKind,
  CodeActionTriggerKind: Object.freeze({ Invoke: 1, Automatic: 2 }),
  CodeLens,
  ParameterInformation,
  SignatureInformation,
  SignatureHelp,
  SignatureHelpTriggerKind: Object.freeze({ Invoke: 1, TriggerCharacter: 2, ContentChange: 3 }),
  DocumentLink,
  Color,
  ColorInformation,
  ColorPresentation,
  FoldingRange,
  FoldingRangeKind,
  SelectionRange,
  LinkedEditingRanges,
  InlayHint,
  InlayHintKind,
  InlayHintLabelPart,
  InlineCompletionItem,
  InlineCompletionList,
  InlineCompletionTriggerKind: Object.freeze({ Invoke: 0, Automatic: 1 }),
  SemanticTokensLegend,
  SemanticTokens,
  SemanticTokensEdit,
  SemanticTokensEdits,
  SemanticTokensBuilder,
};
