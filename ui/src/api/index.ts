// The typed command table: one entry per back-end command the page calls, grouped by component.
// Every entry is `api.<group>.<command_name>(args)`; the argument object uses the command's camelCase keys.
// A command whose back end is not built answers "Command … not found", which callers show as an error toast.

import { invoke, type Channel } from "../bridge";
import type {
  AgentMode,
  ChatAnswerArgs,
  ChatAttachAnswer,
  ChatEventBatch,
  ChatPendingQuestion,
  ChatSendArgs,
  ChatSessionInfo,
  ChatStartArgs,
  ReasoningEffort,
} from "./chat_types";
import type {
  AgentRun,
  MemoryKind,
  MemoryListing,
  MemoryPrompt,
  MemoryScope,
  SavedMemoryEntry,
  Teammate,
  TeammateInput,
} from "./roster_types";
import type {
  ChatFile,
  ChatFileFromPathArgs,
  ChatFileSaveTextArgs,
  ChatHistoryArgs,
  ChatHistoryEntry,
  ChatHistoryPage,
  ChatRecentFilesArgs,
  RecentFile,
} from "./chat_files_types";
import type { AgentScreenState, ComposerMessage, ComposerPaneState, ComposerSendAnswer } from "./composer_types";
import type {
  ApprovalAnswer,
  CallOutcome,
  McpServer,
  McpToolRow,
  ServerInput,
  ToolActor,
  ToolDecision,
  ToolRule,
} from "./mcp_types";
import type { BrowserGoArgs, BrowserOpenArgs, BrowserPlaceArgs } from "./browser_types";
import type { AgentBrowserAnswerArgs, AgentBrowserPane } from "./agent_browser_types";
import type { BrindoConfig, BrindoState, PaneStateEntry } from "./pane_types";
import type { PluginRecord, SkillRecord } from "./plugins_types";
import type { UpdateStatus } from "./update_types";
import type { DeviceCode, GithubConnection, GithubOverview, GithubRepo } from "./github_types";
import type {
  KestravoApproveArgs,
  KestravoCreateArgs,
  KestravoMission,
  MissionSummary,
  MissionView,
  PlannedTask,
} from "./kestravo_types";
import type { LspChannelEvent, LspServerEntry, LspStartAnswer } from "./lsp_types";
import type { DictationInfo, TakeStartAnswer, VexmurImport } from "./dictation_types";

export type * from "./roster_types";
export type * from "./chat_types";
export type * from "./chat_files_types";
export type * from "./composer_types";
export type * from "./pane_types";
export type * from "./mcp_types";
export type * from "./plugins_types";
export type * from "./update_types";
export type * from "./github_types";
export type * from "./kestravo_types";
export type * from "./lsp_types";
export type * from "./browser_types";
export type * from "./agent_browser_types";
export type * from "./dictation_types";

type Args = Record<string, unknown>;

declare global {
  interface Window {
    __zoltIpcCounts?: Record<string, number>;
  }
}

// The single wrapper: counts the call for an outside test harness when it asked for counts, then invokes.
export function call<T = any>(command: string, args?: Args | Uint8Array, headers?: Record<string, string>): Promise<T> {
  const counts = window.__zoltIpcCounts;
  if (counts && typeof counts === "object") counts[command] = (counts[command] ?? 0) + 1;
  return invoke<T>(command, args ?? {}, headers);
}

const entry =
  (command: string) =>
  <T = any>(args?: Args): Promise<T> =>
    call<T>(command, args);

// An entry whose arguments and answer are typed; the answer type can still be named at the call.
const typed =
  <A extends Args | void, R>(command: string) =>
  <T = R>(...args: A extends void ? [] : [A]): Promise<T> =>
    call<T>(command, (args[0] as Args | undefined) ?? {});

const withDefaults =
  (command: string, fill: (a: Args) => Args) =>
  <T = any>(args: Args = {}): Promise<T> =>
    call<T>(command, fill(args));

export const api = {
  startupInfo: {
    app_startup_info: entry("app_startup_info"),
  },
  workspace: {
    workspace_open: entry("workspace_open"),
    workspace_close: entry("workspace_close"),
    workspace_session_load: entry("workspace_session_load"),
    workspace_session_save: entry("workspace_session_save"),
    workspace_trust_get: entry("workspace_trust_get"),
    workspace_trust_set: entry("workspace_trust_set"),
  },
  recent: {
    recent_list: entry("recent_list"),
    recent_remove: entry("recent_remove"),
    recent_pin: entry("recent_pin"),
  },
  fs: {
    fs_list_dir: entry("fs_list_dir"),
    fs_list_entries: entry("fs_list_entries"),
    fs_read_text: entry("fs_read_text"),
    fs_stat: entry("fs_stat"),
    fs_write_text: entry("fs_write_text"),
    fs_create_file: entry("fs_create_file"),
    fs_create_dir: entry("fs_create_dir"),
    fs_rename: entry("fs_rename"),
    fs_delete: entry("fs_delete"),
    fs_copy_into: entry("fs_copy_into"),
    fs_move_into: entry("fs_move_into"),
    fs_reveal: entry("fs_reveal"),
    fs_list_files: entry("fs_list_files"),
    fs_list_folders: entry("fs_list_folders"),
  },
  media: {
    media_url: entry("media_url"),
  },
  chatFiles: {
    chat_file_put: <T = ChatFile>(bytes: Uint8Array, name: string): Promise<T> =>
      call<T>("chat_file_put", bytes, { "x-zolt-name": encodeURIComponent(name) }),
    chat_file_from_path: typed<ChatFileFromPathArgs, ChatFile>("chat_file_from_path"),
    // Answers the stored file's path.
    chat_file_save_text: typed<ChatFileSaveTextArgs, string>("chat_file_save_text"),
    chat_recent_files: <T = RecentFile[]>(args: ChatRecentFilesArgs = {}): Promise<T> =>
      call<T>("chat_recent_files", { limit: null, ...args }),
  },
  browser: {
    browser_reset: typed<{ keys: string[] }, null>("browser_reset"),
    browser_app_keys: typed<{ keys: string[] }, null>("browser_app_keys"),
    browser_open: <T = null>(args: BrowserOpenArgs): Promise<T> => call<T>("browser_open", { profile: null, ...args }),
    browser_close: typed<{ pane: string }, null>("browser_close"),
    // Answers whether the pane had the keyboard and gave it to the main page.
    browser_place: <T = boolean>(args: BrowserPlaceArgs): Promise<T> => call<T>("browser_place", { ...args }),
    browser_go: <T = null>(args: BrowserGoArgs): Promise<T> => call<T>("browser_go", { url: null, ...args }),
    // A bare Base64 PNG at the page's size.
    browser_screenshot: typed<{ pane: string }, string>("browser_screenshot"),
    // A bare Base64 JPEG of the page as shown.
    browser_still: typed<{ pane: string }, string>("browser_still"),
    browser_insert_text: entry("browser_insert_text"),
    browser_press_key: entry("browser_press_key"),
    browser_focus: typed<{ pane: string | null }, null>("browser_focus"),
  },
  update: {
    update_status: typed<void, UpdateStatus>("update_status"),
    update_check: typed<void, UpdateStatus>("update_check"),
    update_install: typed<void, void>("update_install"),
  },
  agentBrowser: {
    // Answers whether a waiting ask took the answer.
    agent_browser_answer: typed<AgentBrowserAnswerArgs, boolean>("agent_browser_answer"),
    // Answers whether an agent used the pane.
    agent_browser_stop: typed<{ pane: string; stopped: boolean }, boolean>("agent_browser_stop"),
    agent_browser_panes: typed<void, AgentBrowserPane[]>("agent_browser_panes"),
  },
  preview: {
    // Answers the stored file's path.
    preview_save_shot: typed<{ data: string }, string>("preview_save_shot"),
  },
  search: {
    search_workspace: entry("search_workspace"),
    search_replace: entry("search_replace"),
  },
  git: {
    git_status: entry("git_status"),
    git_stage: entry("git_stage"),
    git_unstage: entry("git_unstage"),
    git_discard: entry("git_discard"),
    git_commit: entry("git_commit"),
    git_show: entry("git_show"),
    git_merge_sides: entry("git_merge_sides"),
    git_log: entry("git_log"),
    git_init: entry("git_init"),
    git_diff_text: entry("git_diff_text"),
    // Both answer a short notice ("Pulled", "Pushed main to origin").
    git_push: typed<{ repoRoot: string }, string>("git_push"),
    git_pull: typed<{ repoRoot: string }, string>("git_pull"),
  },
  github: {
    github_connection: typed<void, GithubConnection>("github_connection"),
    github_connect_start: typed<void, DeviceCode>("github_connect_start"),
    github_connect_wait: typed<void, GithubConnection>("github_connect_wait"),
    github_connect_cancel: typed<void, null>("github_connect_cancel"),
    github_disconnect: typed<void, null>("github_disconnect"),
    github_repos: typed<void, GithubRepo[]>("github_repos"),
    github_overview: typed<{ repoRoot: string }, GithubOverview | null>("github_overview"),
  },
  terminal: {
    terminal_spawn: withDefaults("terminal_spawn", (a) => ({ args: null, env: null, title: null, observe: false, ...a })),
    terminal_default_shell: entry("terminal_default_shell"),
    env_var: entry("env_var"),
    terminal_attach: entry("terminal_attach"),
    terminal_detach: entry("terminal_detach"),
    terminal_list: entry("terminal_list"),
    terminal_write: entry("terminal_write"),
    terminal_resize: entry("terminal_resize"),
    terminal_kill: entry("terminal_kill"),
    terminal_remove: entry("terminal_remove"),
    terminal_shells: entry("terminal_shells"),
    terminal_screen: entry("terminal_screen"),
    terminal_screens: entry("terminal_screens"),
  },
  agents: {
    agents_detect: withDefaults("agents_detect", (a) => ({ refresh: false, ...a })),
    agent_launch: withDefaults("agent_launch", (a) => ({ worktreeId: null, ...a })),
  },
  worktree: {
    worktree_check: entry("worktree_check"),
    worktree_create: entry("worktree_create"),
    worktree_list: entry("worktree_list"),
    worktree_missions: entry("worktree_missions"),
    worktree_diff: entry("worktree_diff"),
    worktree_file: entry("worktree_file"),
    worktree_collect: entry("worktree_collect"),
    worktree_conflicts: entry("worktree_conflicts"),
    worktree_integrate: entry("worktree_integrate"),
    worktree_verify: entry("worktree_verify"),
    worktree_remove: entry("worktree_remove"),
  },
  kestravo: {
    // Answers the stored mission: "planning" without a plan, "ready" with one.
    kestravo_create: <T = KestravoMission>(args: KestravoCreateArgs): Promise<T> =>
      call<T>("kestravo_create", { plan: null, ...args }),
    // The missions of the open folder, newest first; [] with no workspace open.
    kestravo_list: typed<void, MissionSummary[]>("kestravo_list"),
    kestravo_view: typed<{ id: string }, MissionView>("kestravo_view"),
    kestravo_approve: <T = null>(args: KestravoApproveArgs): Promise<T> =>
      call<T>("kestravo_approve", { allowUncommitted: false, ...args }),
    kestravo_set_plan: typed<{ id: string; plan: PlannedTask[] }, null>("kestravo_set_plan"),
    kestravo_replan: typed<{ id: string }, null>("kestravo_replan"),
    kestravo_cancel: typed<{ id: string }, null>("kestravo_cancel"),
    kestravo_resume: typed<{ id: string }, null>("kestravo_resume"),
    kestravo_delete: typed<{ id: string }, null>("kestravo_delete"),
  },
  memory: {
    memory_list: typed<void, MemoryListing>("memory_list"),
    memory_add: typed<{ scope: MemoryScope; scopeId?: string | null; kind: MemoryKind; text: string }, SavedMemoryEntry>(
      "memory_add",
    ),
    memory_update: typed<{ id: number; kind: MemoryKind; text: string }, SavedMemoryEntry>("memory_update"),
    memory_set_disabled: typed<{ id: number; disabled: boolean }, null>("memory_set_disabled"),
    memory_delete: typed<{ id: number }, null>("memory_delete"),
    memory_preview: <T = MemoryPrompt>(args: { profileId?: number | null; missionId?: string | null } = {}): Promise<T> =>
      call<T>("memory_preview", { profileId: null, missionId: null, ...args }),
  },
  voice: {
    // Answers whether the utterance was still waiting (a late answer reaches nobody).
    voice_reply: typed<{ id: number; handled: boolean; said?: string | null }, boolean>("voice_reply"),
  },
  dictation: {
    dictation_info: typed<void, DictationInfo>("dictation_info"),
    dictation_start: typed<void, TakeStartAnswer>("dictation_start"),
    dictation_stop: typed<void, boolean>("dictation_stop"),
    dictation_chord: typed<{ down: boolean }, null>("dictation_chord"),
    dictation_toggle: typed<void, TakeStartAnswer | "stopped">("dictation_toggle"),
    dictation_cancel: typed<void, boolean>("dictation_cancel"),
    dictation_microphones: typed<void, string[]>("dictation_microphones"),
    dictation_set_key: typed<{ key?: string | null }, null>("dictation_set_key"),
    dictation_import_vexmur: typed<void, VexmurImport>("dictation_import_vexmur"),
    // Answers the dictionary file's path (written with the built-in words when missing).
    dictation_dictionary: typed<void, string>("dictation_dictionary"),
  },
  speech: {
    speech_available: typed<void, boolean>("speech_available"),
    // Answers the new speech's number; "speech-ended" carries it when the text has been read.
    speech_say: typed<{ text: string }, number>("speech_say"),
    speech_stop: typed<void, boolean>("speech_stop"),
  },
  chat: {
    agent_chat_start: <T = ChatSessionInfo>(args: ChatStartArgs): Promise<T> =>
      call<T>("agent_chat_start", { worktreeId: null, ...args }),
    agent_chat_attach: typed<{ id: number; onEvent: Channel<ChatEventBatch> }, ChatAttachAnswer>("agent_chat_attach"),
    agent_chat_detach: typed<{ id: number }, null>("agent_chat_detach"),
    agent_chat_send: <T = null>(args: ChatSendArgs): Promise<T> =>
      call<T>("agent_chat_send", { images: [], documents: [], ...args }),
    agent_chat_pending: typed<{ id: number }, ChatPendingQuestion[]>("agent_chat_pending"),
    agent_chat_answer: <T = null>(args: ChatAnswerArgs): Promise<T> =>
      call<T>("agent_chat_answer", { always: false, message: null, ...args }),
    agent_chat_interrupt: typed<{ id: number }, null>("agent_chat_interrupt"),
    agent_chat_clear: typed<{ id: number }, null>("agent_chat_clear"),
    // A blank or missing model goes back to the agent's default.
    agent_chat_set_model: typed<{ id: number; model?: string | null }, null>("agent_chat_set_model"),
    agent_chat_set_mode: typed<{ id: number; mode?: AgentMode | null }, null>("agent_chat_set_mode"),
    agent_chat_set_effort: typed<{ id: number; effort?: ReasoningEffort | null }, null>("agent_chat_set_effort"),
    agent_chat_stop: typed<{ id: number }, null>("agent_chat_stop"),
    agent_chat_remove: typed<{ id: number }, null>("agent_chat_remove"),
    agent_chat_list: typed<void, ChatSessionInfo[]>("agent_chat_list"),
    agent_chat_history: <T = ChatHistoryEntry[] | ChatHistoryPage>(args: ChatHistoryArgs): Promise<T> =>
      call<T>("agent_chat_history", { beforeMs: null, agentId: null, ...args }),
  },
  composer: {
    // sessionId null (or left out) unbinds the pane.
    composer_bind: typed<{ target: string; sessionId?: number | null }, null>("composer_bind"),
    composer_state: typed<{ target: string }, ComposerPaneState>("composer_state"),
    pane_states: typed<{ targets: string[] }, PaneStateEntry[]>("pane_states"),
    composer_send: typed<{ target: string; text: string; force: boolean }, ComposerSendAnswer>("composer_send"),
    composer_queue: typed<{ target: string; text: string; interrupt: boolean }, ComposerMessage>("composer_queue"),
    composer_edit: typed<{ id: number; text: string }, ComposerMessage>("composer_edit"),
    // index 0 makes the message the next one typed; an index past the end puts it last.
    composer_move: typed<{ id: number; index: number }, null>("composer_move"),
    composer_cancel: typed<{ id: number }, null>("composer_cancel"),
    composer_pause: typed<{ target: string; paused: boolean }, null>("composer_pause"),
    composer_interrupt: typed<{ target: string }, AgentScreenState>("composer_interrupt"),
  },
  brindaxel: {
    brindaxel_start: typed<{ target: string; text: string; config: BrindoConfig }, BrindoState>("brindaxel_start"),
    brindaxel_state: typed<{ target: string }, BrindoState | null>("brindaxel_state"),
    brindaxel_cancel: typed<{ target: string }, null>("brindaxel_cancel"),
  },
  bookmarks: {
    bookmark_add: entry("bookmark_add"),
    bookmark_list: entry("bookmark_list"),
    bookmark_rename: entry("bookmark_rename"),
    bookmark_delete: entry("bookmark_delete"),
  },
  exportSave: {
    export_save: entry("export_save"),
  },
  prefs: {
    prefs_get: entry("prefs_get"),
    prefs_set: withDefaults("prefs_set", (a) => ({ value: null, ...a })),
  },
  roster: {
    roster_list: typed<void, Teammate[]>("roster_list"),
    roster_save: typed<{ teammate: TeammateInput }, Teammate>("roster_save"),
    roster_delete: typed<{ id: number }, null>("roster_delete"),
    roster_runs: typed<{ id: number; limit?: number | null }, AgentRun[]>("roster_runs"),
  },
  shell: {
    shell_open_external: entry("shell_open_external"),
  },
  system: {
    system_stats: entry("system_stats"),
  },
  window: {
    window_set_zoom: entry("window_set_zoom"),
  },
  app: {
    app_to_background: entry("app_to_background"),
  },
  ext: {
    ext_search: withDefaults("ext_search", (a) => ({ offset: 0, size: 50, ...a })),
    ext_details: entry("ext_details"),
    ext_info: entry("ext_info"),
    ext_icon: entry("ext_icon"),
    ext_installed: entry("ext_installed"),
    ext_install: withDefaults("ext_install", (a) => ({ version: null, ...a })),
    ext_uninstall: entry("ext_uninstall"),
    ext_updates: entry("ext_updates"),
    ext_read_text: entry("ext_read_text"),
    ext_read_data_url: entry("ext_read_data_url"),
    ext_vscode_installed: entry("ext_vscode_installed"),
  },
  lsp: {
    lsp_servers: typed<void, LspServerEntry[]>("lsp_servers"),
    lsp_start: typed<{ serverId: string; root: string; onEvent: Channel<LspChannelEvent>; first?: string[] }, LspStartAnswer>("lsp_start"),
    lsp_send: typed<{ session: number; message: string }, null>("lsp_send"),
    lsp_send_batch: typed<{ session: number; messages: string[]; order?: number }, null>("lsp_send_batch"),
    lsp_stop: typed<{ session: number }, null>("lsp_stop"),
  },
  settings: {
    settings_get_user: entry("settings_get_user"),
    settings_set_user: withDefaults("settings_set_user", (a) => ({ value: null, ...a })),
  },
  audit: {
    audit_list: entry("audit_list"),
  },
  mcp: {
    mcp_servers: typed<void, McpServer[]>("mcp_servers"),
    mcp_server_save: typed<{ input: ServerInput }, McpServer>("mcp_server_save"),
    mcp_server_remove: typed<{ id: string }, null>("mcp_server_remove"),
    mcp_server_enable: typed<{ id: string; enabled: boolean }, null>("mcp_server_enable"),
    mcp_server_start: typed<{ id: string }, McpServer>("mcp_server_start"),
    mcp_server_stop: typed<{ id: string }, null>("mcp_server_stop"),
    mcp_server_log: typed<{ id: string }, string[]>("mcp_server_log"),
    mcp_tools: typed<{ id: string }, McpToolRow[]>("mcp_tools"),
    mcp_call: typed<{ server: string; tool: string; arguments: Record<string, unknown>; actor: ToolActor }, CallOutcome>(
      "mcp_call",
    ),
  },
  tools: {
    tool_rules: typed<void, ToolRule[]>("tool_rules"),
    tool_rule_set: typed<{ pattern: string; decision: ToolDecision | null }, null>("tool_rule_set"),
    tool_approval_answer: typed<{ id: number; answer: ApprovalAnswer }, null>("tool_approval_answer"),
  },
  plugins: {
    plugins_list: typed<void, PluginRecord[]>("plugins_list"),
    plugin_install: typed<{ path: string }, PluginRecord>("plugin_install"),
    plugin_uninstall: typed<{ id: string }, null>("plugin_uninstall"),
    plugin_image: typed<{ id: string; path: string }, string>("plugin_image"),
    plugin_pane_html: typed<{ id: string; pane: string }, string>("plugin_pane_html"),
  },
  exthost: {
    exthost_node: entry("exthost_node"),
    exthost_paths: entry("exthost_paths"),
    exthost_start: entry("exthost_start"),
    exthost_send: entry("exthost_send"),
    exthost_stop: entry("exthost_stop"),
    exthost_page_set: entry("exthost_page_set"),
    exthost_page_remove: entry("exthost_page_remove"),
    exthost_secret_get: entry("exthost_secret_get"),
    exthost_secret_set: entry("exthost_secret_set"),
    exthost_secret_delete: entry("exthost_secret_delete"),
    exthost_image: entry("exthost_image"),
  },
  skills: {
    skills_list: typed<void, SkillRecord[]>("skills_list"),
    skill_install: typed<{ path: string }, SkillRecord>("skill_install"),
    skill_remove: typed<{ dir: string }, null>("skill_remove"),
    skills_reveal: typed<void, null>("skills_reveal"),
  },
};

export type Api = typeof api;
