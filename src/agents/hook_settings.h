// The hooks settings file given to Claude Code: every hook event points at the loopback hook receiver,
// with the terminal's own bearer token taken from the agent's environment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::agents {

// The environment variable that carries a terminal's hook token to its agent.
inline constexpr std::string_view kHookTokenVariable = "ZOLT_HOOK_TOKEN";

// The events the settings file asks Claude Code to send to the receiver.
inline constexpr std::array<std::string_view, 16> kHookEventNames = {
    "UserPromptSubmit", "PreToolUse",    "PermissionRequest", "PermissionDenied", "PostToolUse", "PostToolUseFailure",
    "Notification",     "Elicitation",   "ElicitationResult", "SubagentStart",    "SubagentStop", "PreCompact",
    "PostCompact",      "Stop",          "StopFailure",       "SessionEnd"};

// The folder of the settings files inside the data directory, and the file name for one port.
std::string hooks_settings_folder(const std::string& data_dir);
std::string hooks_settings_file_name(std::uint16_t port);

// The file's content for a receiver on `port` (pretty-printed, keys sorted, no final newline). Folders
// in `readable_folders` are approved as the agent's additional directories: given as "--add-dir"
// instead, each one stops an interactive start at Claude Code's "Adding a new directory" dialog, whose
// default answer leaves it out.
std::string hooks_settings_content(std::uint16_t port, const std::vector<std::string>& readable_folders = {});

// The same approval of `readable_folders` alone, as one line of JSON that the settings option takes in
// place of a file name: for a start without hooks.
std::string folders_settings_json(const std::vector<std::string>& readable_folders);

// Makes sure the settings file for `port` exists with its content and answers its path; nothing when
// it cannot be written (the launch then goes on without hooks). A file that already holds the same
// bytes is left alone.
std::optional<std::string> ensure_hooks_settings_file(const std::string& data_dir, std::uint16_t port,
                                                      const std::vector<std::string>& readable_folders = {});

// Deletes settings files of other ports whose modification time lies more than `max_age_s` seconds in
// the past; every failure skips the entry silently.
void sweep_stale_hooks_settings(const std::string& data_dir, std::uint16_t own_port, std::int64_t max_age_s = 172'800);

// Deletes, whatever their age, the settings files of other ports on which nothing listens on the
// loopback address now: the receivers of runs that ended. A port some process listens on keeps its
// file (another run may still serve it); every failure skips the entry silently.
void remove_unserved_hooks_settings(const std::string& data_dir, std::uint16_t own_port);

// Deletes this run's own settings file, at its end: no terminal of it is left to read the file.
void remove_hooks_settings_file(const std::string& data_dir, std::uint16_t port);

}  // namespace zolt::agents
