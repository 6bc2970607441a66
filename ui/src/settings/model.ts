// The user settings: every key with its definition and default, and the pure rules that check,
// merge and restrict them. The page, the settings editor and the workspace file all go through here.

export type ValueSpec =
  | { type: "boolean" }
  | { type: "number"; min: number; max: number }
  | { type: "string"; maxLength?: number }
  | { type: "enum"; values: readonly string[]; labels?: Readonly<Record<string, string>> };

export interface SettingDef {
  key: string;
  section: string;
  label: string;
  summary?: string;
  description: string;
  spec: ValueSpec;
  default: unknown;
  // Settings whose value names a program that gets started.
  launchesProgram?: boolean;
}

export type Settings = Record<string, unknown>;

const bool = { type: "boolean" } as const;
const num = (min: number, max: number): ValueSpec => ({ type: "number", min, max });
const str = (maxLength?: number): ValueSpec => ({ type: "string", maxLength });
const oneOf = (values: readonly string[], labels?: Record<string, string>): ValueSpec => ({ type: "enum", values, labels });

export const THEMES = [
  { id: "zolt-dark", label: "ZOLT Dark", scheme: "dark" },
  { id: "zolt-light", label: "ZOLT Light", scheme: "light" },
  { id: "zolt-contrast", label: "ZOLT High Contrast", scheme: "dark" },
] as const;

const LANGUAGES = [
  "auto", "en", "hr", "sr", "bs", "sl", "de", "fr", "es", "it", "pt", "nl", "pl", "cs", "sk", "hu", "ro", "bg", "ru",
  "uk", "tr", "el", "sv", "da", "no", "fi", "ja", "ko", "zh",
];

type Row = [key: string, section: string, label: string, spec: ValueSpec, def: unknown, description: string, launches?: boolean];

const ROWS: Row[] = [
  ["workbench.theme", "Workbench", "Color theme", oneOf(THEMES.map((t) => t.id), Object.fromEntries(THEMES.map((t) => [t.id, t.label]))), "zolt-dark", "The colours of the whole window."],
  ["workbench.colorTheme", "Workbench", "Extension color theme", str(300), "", "A colour theme from an editor extension, laid over the base theme. Empty uses the base theme alone."],
  ["workbench.iconTheme", "Workbench", "File icon theme", str(300), "", "A file icon theme from an editor extension. Empty uses the built-in file icons."],
  ["workbench.density", "Workbench", "Density", oneOf(["default", "compact"], { default: "Default", compact: "Compact" }), "default", "Compact makes the title bar, tabs, view titles and status bar lower."],
  ["window.zoomLevel", "Workbench", "Zoom level", num(-3, 6), 0, "How large the whole window is drawn; 0 is 100%."],
  ["workbench.restoreSession", "Workbench", "Restore session", bool, true, "Reopen the last folder and its pane layout at start."],
  ["editor.fontSize", "Editor", "Font size", num(8, 40), 14, "The code editor's font size in pixels."],
  ["editor.fontFamily", "Editor", "Font family", str(300), "'Cascadia Code', 'Cascadia Mono', 'JetBrains Mono', Consolas, 'DejaVu Sans Mono', 'Ubuntu Mono', 'Liberation Mono', monospace", "The code editor's fonts, in order of preference."],
  ["editor.tabSize", "Editor", "Tab size", num(1, 16), 4, "How many columns a tab takes."],
  ["editor.insertSpaces", "Editor", "Insert spaces", bool, true, "Pressing Tab inserts spaces."],
  ["editor.wordWrap", "Editor", "Word wrap", oneOf(["off", "on", "bounded"], { off: "Off", on: "On", bounded: "At the column limit" }), "off", "How long lines wrap."],
  ["editor.minimap", "Editor", "Minimap", bool, true, "Show the overview of the file at the right edge."],
  ["editor.lineNumbers", "Editor", "Line numbers", oneOf(["on", "off", "relative"], { on: "On", off: "Off", relative: "Relative" }), "on", "How line numbers show."],
  ["editor.renderWhitespace", "Editor", "Render whitespace", oneOf(["none", "selection", "all"], { none: "None", selection: "In the selection", all: "All" }), "selection", "Where spaces and tabs are drawn."],
  ["editor.cursorBlinking", "Editor", "Cursor blinking", oneOf(["blink", "smooth", "solid"], { blink: "Blink", smooth: "Smooth", solid: "Solid" }), "smooth", "How the cursor blinks."],
  ["files.autoSave", "Files", "Auto save", oneOf(["off", "afterDelay", "onFocusChange"], { off: "Off", afterDelay: "After a delay", onFocusChange: "When the editor loses focus" }), "off", "When changed files save by themselves."],
  ["files.autoSaveDelay", "Files", "Auto save delay", num(100, 60000), 1000, "Milliseconds after the last edit before an automatic save."],
  ["files.trimTrailingWhitespace", "Files", "Trim trailing whitespace", bool, false, "Remove spaces at the ends of lines when saving."],
  ["files.insertFinalNewline", "Files", "Insert final newline", bool, false, "End files with a newline when saving."],
  ["explorer.confirmDelete", "Files", "Confirm delete", bool, true, "Ask before moving files to the trash."],
  ["terminal.shell", "Terminal", "Shell", str(500), "", "The program new terminals run. Empty uses your login shell ($SHELL).", true],
  ["terminal.fontSize", "Terminal", "Font size", num(8, 40), 13, "The terminal's font size in pixels."],
  ["terminal.gpuAcceleration", "Terminal", "GPU acceleration", oneOf(["auto", "off"], { auto: "On (GPU)", off: "Off" }), "auto", "Draw terminals with the graphics card, where the machine has one."],
  ["terminal.fontFamily", "Terminal", "Font family", str(300), "'CaskaydiaMono NFM', 'CaskaydiaCove NFM', 'JetBrainsMono NFM', 'MesloLGS NF', 'Cascadia Mono PL', 'Cascadia Mono', Consolas, 'DejaVu Sans Mono', 'Ubuntu Mono', 'Liberation Mono', monospace", "The terminal's fonts, in order of preference."],
  ["agents.claudeView", "Agents", "Claude Code opens in", oneOf(["chat", "terminal"], { chat: "Chat view", terminal: "Terminal" }), "chat", "Where new Claude Code sessions show."],
  ["agents.untrustedFolder", "Agents", "In a folder not trusted yet", oneOf(["ask", "terminal"], { ask: "Ask to trust it, then open the chat view", terminal: "Open them in their terminal" }), "ask", "What agents do in a folder whose trust is not decided."],
  ["agents.codexView", "Agents", "Codex opens in", oneOf(["chat", "terminal"], { chat: "Chat view", terminal: "Terminal" }), "chat", "Where new Codex sessions show."],
  ["agents.claudeHooks", "Agents", "Read Claude Code's state from its hooks", bool, true, "Claude Code reports when it works and when it waits."],
  ["update.mode", "Application", "Updates", oneOf(["default", "manual", "none"], { default: "Automatically", manual: "Only when I check", none: "Never" }), "default", "How ZOLTMIRVA updates itself."],
  ["window.closeWhileRunning", "Application", "Closing the window while sessions run", oneOf(["ask", "keepRunning", "stop"], { ask: "Ask each time", keepRunning: "Keep them running in the background", stop: "Stop them and close" }), "ask", "What closing the window does while agents or terminals run."],
  ["browser.agentControl", "Agents", "Agents use the browser", bool, true, "Agents may open and drive Browser panes."],
  ["chat.focusView", "Agents", "Focus view", bool, true, "The chat view hides the details of tool calls."],
  ["stream.hideWork", "Agents", "Stream mode", bool, false, "Cover agent terminals while they work."],
  ["agents.notifyWhenWaiting", "Agents", "Notify when an agent is waiting", bool, true, "Say when an agent that worked a while waits for you."],
  ["composer.enterToSend", "Agents", "Enter sends", bool, true, "Enter sends the message; Shift+Enter starts a new line."],
  ["voice.commands", "Voice", "Voice commands", bool, true, "Spoken commands run in the window."],
  ["voice.dictation.hotkey", "Voice", "Push-to-talk", oneOf(["ctrl+shift+win", "ctrl+win", "ctrl+shift+space", "off"], { "ctrl+shift+win": "Ctrl+Shift+Win", "ctrl+win": "Ctrl+Win", "ctrl+shift+space": "Ctrl+Shift+Space", off: "Off" }), "ctrl+shift+win", "The keys held while you talk."],
  ["voice.dictation.language", "Voice", "Language spoken", oneOf(LANGUAGES), "auto", "The language dictation listens for."],
  ["voice.dictation.cleanFillers", "Voice", "Leave out filler words", bool, true, "Dictation drops words like um and uh."],
  ["voice.dictation.punctuate", "Voice", "End with a full stop", bool, true, "Dictated sentences end with punctuation."],
  ["voice.dictation.duckAudio", "Voice", "Lower other sound while you talk", bool, true, "Other programs get quieter while dictation listens."],
  ["voice.dictation.microphone", "Voice", "Microphone", str(300), "", "The microphone dictation uses. Empty uses the system default."],
  ["voice.readReplies", "Voice", "Read answers aloud", bool, false, "Agents' answers are spoken."],
  ["search.exclude", "Search", "Exclude globs", str(1000), "", "Comma-separated globs that search leaves out, in addition to ignore files."],
  ["lsp.enabled", "Language Servers", "Enable language servers", bool, true, "Start language servers for open files."],
  ["extensions.nodePath", "Extensions", "Node.js for extensions", str(500), "", "The node program that runs editor extensions. Empty uses the node on PATH.", true],
  ["lsp.trace", "Language Servers", "Trace messages", bool, false, "Log every message to and from language servers."],
];

export const SETTING_DEFS: readonly SettingDef[] = ROWS.map(([key, section, label, spec, def, description, launches]) => ({
  key,
  section,
  label,
  description,
  spec,
  default: def,
  ...(launches ? { launchesProgram: true } : {}),
}));

export const SETTING_BY_KEY: ReadonlyMap<string, SettingDef> = new Map(SETTING_DEFS.map((d) => [d.key, d]));

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze(Object.fromEntries(SETTING_DEFS.map((d) => [d.key, d.default])));

export const PROGRAM_SETTINGS: readonly string[] = SETTING_DEFS.filter((d) => d.launchesProgram).map((d) => d.key);

export const COMMONLY_USED = [
  "workbench.theme", "window.zoomLevel", "editor.fontSize", "files.autoSave", "editor.wordWrap", "terminal.fontSize",
  "agents.claudeView", "agents.codexView", "window.closeWhileRunning", "voice.dictation.hotkey", "voice.dictation.language",
  "update.mode",
];

// The value when it meets the key's definition, else undefined.
export function validateSetting(key: string, value: unknown): unknown {
  const def = SETTING_BY_KEY.get(key);
  if (!def) return undefined;
  const spec = def.spec;
  switch (spec.type) {
    case "boolean":
      return typeof value === "boolean" ? value : undefined;
    case "number":
      return typeof value === "number" && Number.isFinite(value) && value >= spec.min && value <= spec.max ? value : undefined;
    case "string":
      return typeof value === "string" && value.length <= (spec.maxLength ?? 10000) ? value : undefined;
    case "enum":
      return typeof value === "string" && spec.values.includes(value) ? value : undefined;
  }
}

// Splits an object into the values that meet their definitions, the built-in keys whose values do not,
// and the keys this table does not define (settings of editor extensions, kept as they are so that
// extensions read them and nothing the user wrote is lost). `keybindings` is left to its own reader.
export function sanitizeSettings(input: unknown): { valid: Settings; invalid: string[]; other: Settings } {
  const valid: Settings = {};
  const invalid: string[] = [];
  const other: Settings = {};
  if (!input || typeof input !== "object" || Array.isArray(input)) return { valid, invalid, other };
  for (const [key, value] of Object.entries(input as Settings)) {
    if (key === "keybindings") continue;
    if (!SETTING_BY_KEY.has(key)) {
      other[key] = value;
      continue;
    }
    const checked = validateSetting(key, value);
    if (checked === undefined) invalid.push(key);
    else valid[key] = checked;
  }
  return { valid, invalid, other };
}

// The string entries of a `keybindings` object; anything else is dropped.
export function sanitizeKeybindings(input: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!input || typeof input !== "object" || Array.isArray(input)) return out;
  for (const [command, chord] of Object.entries(input as Record<string, unknown>)) {
    if (typeof chord === "string") out[command] = chord;
  }
  return out;
}

// Defaults overlaid by each layer in turn; later layers win.
export function mergeSettings(...layers: Settings[]): Settings {
  return Object.assign({}, DEFAULT_SETTINGS, ...layers);
}

// Workspace values that apply in a folder with the given trust; launching settings wait for trust.
export function restrictWorkspaceSettings(settings: Settings, trusted: boolean): { allowed: Settings; ignored: string[] } {
  const allowed: Settings = {};
  const ignored: string[] = [];
  for (const [key, value] of Object.entries(settings)) {
    if (!trusted && PROGRAM_SETTINGS.includes(key)) ignored.push(key);
    else allowed[key] = value;
  }
  return { allowed, ignored };
}
