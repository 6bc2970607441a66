// What terminal_spawn completes a request with: the default shell and its arguments, titles, program
// look-up on PATH, the working folder, and the environment variables the interface may read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::terminals {

// SHELL when set and valid UTF-8 (even empty), else "/bin/bash".
std::string default_shell();

// "-NoLogo" for PowerShell, nothing for every other shell.
std::vector<std::string> default_shell_args(std::string_view shell);

// The last component of a path when it is an ordinary name (not "", "." or "..").
std::optional<std::string> path_file_name(std::string_view path);

// The file name without its last extension ("zsh-5.9" gives "zsh-5", ".bashrc" stays whole).
std::optional<std::string> path_file_stem(std::string_view path);

// The title of a new terminal: the given title cut to 120 characters unless blank, else the shell's
// file stem, else the shell text.
std::string terminal_title(const std::optional<std::string>& title, std::string_view shell);

// True when the text holds nothing but Unicode white space.
bool is_blank(std::string_view text);

// The full path of the first regular file of that name in a PATH folder (links followed); nothing
// when PATH is unset or no folder has it.
std::optional<std::string> find_on_path(std::string_view name);

// The folder a new terminal starts in: with a workspace open, `folder` resolved inside its roots (the
// first root without one); without, HOME-like variables or "/tmp".
Result<std::string> resolve_working_dir(const std::optional<std::vector<std::string>>& roots,
                                        const std::optional<std::string>& folder);

// Whether the interface may read an environment variable: only names that carry no secrets.
bool env_var_readable(std::string_view name);

}  // namespace zolt::terminals
