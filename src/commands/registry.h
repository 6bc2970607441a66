// The registration function of each subsystem's command file.
#pragma once

#include "core/command_table.h"

namespace zolt::commands {

// Each adds its subsystem's commands to the table (one line per subsystem file, in subsystem order).
void register_workspace_commands(core::CommandTable& table);
// Adds a single command, system_stats, which reads the terminal and chat session tables as well as
// the process table.
void register_system_commands(core::CommandTable& table);
// Also adds audit_list and the prefs_ commands, so the audit log's listing is found with the
// settings.
void register_settings_commands(core::CommandTable& table);
void register_bookmark_commands(core::CommandTable& table);
void register_window_commands(core::CommandTable& table);
// Also adds env_var, the page's way to read an environment variable.
void register_terminal_commands(core::CommandTable& table);
void register_agents_commands(core::CommandTable& table);
void register_git_commands(core::CommandTable& table);
// Also adds fs_list_files and fs_list_folders, whose prefix does not point to the search file.
void register_search_commands(core::CommandTable& table);
void register_background_commands(core::CommandTable& table);
void register_update_commands(core::CommandTable& table);
void register_worktree_commands(core::CommandTable& table);
void register_roster_commands(core::CommandTable& table);
void register_composer_commands(core::CommandTable& table);
void register_brindaxel_commands(core::CommandTable& table);
void register_kestravo_commands(core::CommandTable& table);
// The add and update commands here differ in where a note's text is validated, so a change to one
// does not carry over to the other.
void register_memory_commands(core::CommandTable& table);
void register_chat_commands(core::CommandTable& table);
void register_chat_files_commands(core::CommandTable& table);
// Also adds the tool_rule and tool_approval commands, which do not share the mcp_ prefix.
void register_mcp_commands(core::CommandTable& table);
// Covers skills too; both kinds announce changes through the same event.
void register_plugins_commands(core::CommandTable& table);
void register_github_commands(core::CommandTable& table);
void register_lsp_commands(core::CommandTable& table);
void register_extension_host_commands(core::CommandTable& table);
void register_browser_commands(core::CommandTable& table);
void register_browser_page_commands(core::CommandTable& table);
void register_dictation_commands(core::CommandTable& table);
void register_dictation_extras_commands(core::CommandTable& table);
void register_agent_browser_commands(core::CommandTable& table);
void register_extension_pages_commands(core::CommandTable& table);
void register_extensions_registry_commands(core::CommandTable& table);
void register_extensions_install_commands(core::CommandTable& table);

}  // namespace zolt::commands
