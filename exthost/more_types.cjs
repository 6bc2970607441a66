'use strict';
// The rest of the `vscode` module's plain types: enums with their public values, and value classes
// that hold what they are given. Extensions (and the language client they bundle) construct and
// subclass these even where the host offers no feature behind them, so they must exist.

// An enum as TypeScript emits it: names to values and, for numbers, values back to names.
function enumOf(members) {
  const value = { ...members };
  for (const [name, item] of Object.entries(members)) if (typeof item === 'number') value[item] = name;
  return Object.freeze(value);
}

const enums = {
  DocumentPasteTriggerKind: { Automatic: 0, PasteAs: 1 },
  SyntaxTokenType: { Other: 0, Comment: 1, String: 2, RegEx: 3 },
  ConfigurationTarget: { Global: 1, Workspace: 2, WorkspaceFolder: 3 },
  TerminalLocation: { Panel: 1, Editor: 2 },
  TerminalShellExecutionCommandLineConfidence: { Low: 0, Medium: 1, High: 2 },
  ExtensionKind: { UI: 1, Workspace: 2 },
  ExtensionMode: { Production: 1, Development: 2, Test: 3 },
  ColorThemeKind: { Light: 1, Dark: 2, HighContrast: 3, HighContrastLight: 4 },
  FileType: { Unknown: 0, File: 1, Directory: 2, SymbolicLink: 64 },
  FilePermission: { Readonly: 1 },
  FileChangeType: { Changed: 1, Created: 2, Deleted: 3 },
  UIKind: { Desktop: 1, Web: 2 },
  LogLevel: { Off: 0, Trace: 1, Debug: 2, Info: 3, Warning: 4, Error: 5 },
  TreeItemCheckboxState: { Unchecked: 0, Checked: 1 },
  TerminalExitReason: { Unknown: 0, Shutdown: 1, Process: 2, User: 3, Extension: 4 },
  EnvironmentVariableMutatorType: { Replace: 1, Append: 2, Prepend: 3 },
  TextDocumentSaveReason: { Manual: 1, AfterDelay: 2, FocusOut: 3 },
  NotebookEditorRevealType: { Default: 0, InCenter: 1, InCenterIfOutsideViewport: 2, AtTop: 3 },
  NotebookCellKind: { Markup: 1, Code: 2 },
  NotebookControllerAffinity: { Default: 1, Preferred: 2 },
  NotebookCellStatusBarAlignment: { Left: 1, Right: 2 },
  DebugConsoleMode: { Separate: 0, MergeWithParent: 1 },
  CommentThreadCollapsibleState: { Collapsed: 0, Expanded: 1 },
  CommentMode: { Editing: 0, Preview: 1 },
  CommentThreadState: { Unresolved: 0, Resolved: 1 },
  TestRunProfileKind: { Run: 1, Debug: 2, Coverage: 3 },
  ChatResultFeedbackKind: { Unhelpful: 0, Helpful: 1 },
  LanguageModelChatMessageRole: { User: 1, Assistant: 2 },
  LanguageModelChatToolMode: { Auto: 1, Required: 2 },
};

// Value classes by their constructor's parameters, in order.
const shapes = {
  CallHierarchyItem: ['kind', 'name', 'detail', 'uri', 'range', 'selectionRange'],
  CallHierarchyIncomingCall: ['from', 'fromRanges'],
  CallHierarchyOutgoingCall: ['to', 'fromRanges'],
  TypeHierarchyItem: ['kind', 'name', 'detail', 'uri', 'range', 'selectionRange'],
  DataTransferItem: ['value'],
  DocumentDropEdit: ['insertText', 'title', 'kind'],
  DocumentPasteEdit: ['insertText', 'title', 'kind'],
  EvaluatableExpression: ['range', 'expression'],
  InlineValueText: ['range', 'text'],
  InlineValueVariableLookup: ['range', 'variableName', 'caseSensitiveLookup'],
  InlineValueEvaluatableExpression: ['range', 'expression'],
  FileDecoration: ['badge', 'tooltip', 'color'],
  SnippetTextEdit: ['range', 'snippet'],
  TelemetryTrustedValue: ['value'],
  TerminalLink: ['startIndex', 'length', 'tooltip'],
  TerminalProfile: ['options'],
  TestMessage: ['message'],
  TestMessageStackFrame: ['label', 'uri', 'position'],
  TestTag: ['id'],
  TestRunRequest: ['include', 'exclude', 'profile', 'continuous', 'preserveFocus'],
  TestCoverageCount: ['covered', 'total'],
  FileCoverage: ['uri', 'statementCoverage', 'branchCoverage', 'declarationCoverage', 'includesTests'],
  StatementCoverage: ['executed', 'location', 'branches'],
  BranchCoverage: ['executed', 'location', 'label'],
  DeclarationCoverage: ['name', 'executed', 'location'],
  TabInputText: ['uri'],
  TabInputTextDiff: ['original', 'modified'],
  TabInputCustom: ['uri', 'viewType'],
  TabInputWebview: ['viewType'],
  TabInputNotebook: ['uri', 'notebookType'],
  TabInputNotebookDiff: ['original', 'modified', 'notebookType'],
  TabInputTerminal: [],
  NotebookRange: ['start', 'end'],
  NotebookCellData: ['kind', 'value', 'languageId'],
  NotebookData: ['cells'],
  NotebookCellOutput: ['items', 'metadata'],
  NotebookCellOutputItem: ['data', 'mime'],
  NotebookCellStatusBarItem: ['text', 'alignment'],
  NotebookEdit: ['range', 'newCells'],
  DebugThread: ['session', 'threadId'],
  DebugStackFrame: ['session', 'threadId', 'frameId'],
  LanguageModelTextPart: ['value'],
  LanguageModelPromptTsxPart: ['value'],
  LanguageModelToolCallPart: ['callId', 'name', 'input'],
  LanguageModelToolResultPart: ['callId', 'content'],
  LanguageModelToolResult: ['content'],
  LanguageModelChatMessage: ['role', 'content', 'name'],
  ChatRequestTurn: ['prompt', 'command', 'references', 'participant', 'toolReferences'],
  ChatResponseTurn: ['response', 'result', 'participant', 'command'],
  ChatResponseMarkdownPart: ['value'],
  ChatResponseFileTreePart: ['value', 'baseUri'],
  ChatResponseAnchorPart: ['value', 'title'],
  ChatResponseProgressPart: ['value'],
  ChatResponseReferencePart: ['value', 'iconPath'],
  ChatResponseCommandButtonPart: ['value'],
};

const classes = {};
for (const [name, parameters] of Object.entries(shapes)) {
  classes[name] = {
    [name]: class {
      constructor(...args) {
        parameters.forEach((parameter, index) => {
          if (args[index] !== undefined) this[parameter] = args[index];
        });
      }
    },
  }[name];
}

// Messages given as text or markdown keep both ways of reading them.
classes.TestMessage.diff = (message, expected, actual) => Object.assign(new classes.TestMessage(message), { expectedOutput: expected, actualOutput: actual });

class CancellationError extends Error {
  constructor() {
    super('Canceled');
    this.name = 'Canceled';
  }
}

// The file system errors carry the code their factory names, as the documentation lists them.
class FileSystemError extends Error {
  constructor(messageOrUri, code = 'Unknown') {
    super(messageOrUri === undefined ? code : String(messageOrUri));
    this.code = code;
    this.name = `${code} (FileSystemError)`;
  }
}
for (const code of ['FileNotFound', 'FileExists', 'FileNotADirectory', 'FileIsADirectory', 'NoPermissions', 'Unavailable']) {
  FileSystemError[code] = (messageOrUri) => new FileSystemError(messageOrUri, code);
}

class DataTransfer {
  constructor() {
    this._items = new Map();
  }
  get(mimeType) {
    return this._items.get(String(mimeType).toLowerCase());
  }
  set(mimeType, value) {
    this._items.set(String(mimeType).toLowerCase(), value);
  }
  forEach(callback, thisArg) {
    for (const [mime, item] of this._items) callback.call(thisArg, item, mime, this);
  }
  *[Symbol.iterator]() {
    yield* this._items;
  }
}
classes.DataTransferItem.prototype.asString = async function asString() {
  return typeof this.value === 'string' ? this.value : JSON.stringify(this.value);
};
classes.DataTransferItem.prototype.asFile = function asFile() {
  return undefined;
};

class DocumentDropOrPasteEditKind {
  constructor(value) {
    this.value = value;
  }
  append(...parts) {
    return new DocumentDropOrPasteEditKind([this.value, ...parts].filter(Boolean).join('.'));
  }
  intersects(other) {
    return this.contains(other) || other.contains(this);
  }
  contains(other) {
    return this.value === other.value || other.value.startsWith(`${this.value}.`);
  }
}
DocumentDropOrPasteEditKind.Empty = new DocumentDropOrPasteEditKind('');
DocumentDropOrPasteEditKind.Text = new DocumentDropOrPasteEditKind('text');
DocumentDropOrPasteEditKind.TextUpdateImports = DocumentDropOrPasteEditKind.Text.append('updateImports');

module.exports = {
  enums: Object.fromEntries(Object.entries(enums).map(([name, members]) => [name, enumOf(members)])),
  classes: { ...classes, CancellationError, FileSystemError, DataTransfer, DocumentDropOrPasteEditKind },
  enumOf,
};
