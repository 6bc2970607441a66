// At start-up, asks the user's interactive login shell for its PATH and puts those entries first.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::core {

inline constexpr std::string_view kPathStartMarker = "__ZOLT_PATH_START__";
inline constexpr std::string_view kPathEndMarker = "__ZOLT_PATH_END__";

struct PathCaptureLimits {
  std::chrono::milliseconds poll{20};
  std::chrono::milliseconds shell_limit{5000};
  // How long to wait for the pipe to close after the shell exited (a background child may hold it).
  std::chrono::milliseconds reader_limit{1000};
};

// The shell to ask: $SHELL when it is absolute UTF-8 text, else /bin/sh.
std::string login_shell_program(const char* shell_env);

// The PATH printed between the markers, trimmed; nothing when a marker is missing or it is blank.
std::optional<std::string> path_between_markers(std::string_view output);

// Captured entries first, then the current ones; empty and repeated entries dropped.
std::string merge_path_lists(std::string_view captured, std::string_view current);

// Runs the shell and replaces PATH when it answers in time. Never fails, never prints.
void capture_login_path(const PathCaptureLimits& limits = {});

}  // namespace zolt::core
