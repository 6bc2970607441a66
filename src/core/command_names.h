// The names of every command the interface may call, and which of them run inside the handler.
#pragma once

#include <array>
#include <string_view>

namespace zolt::core {

inline constexpr std::size_t kCommandCount = 223;

// Every command name of the interface, grouped by subsystem.
extern const std::array<std::string_view, kCommandCount> kAllCommandNames;

// The commands that run on the calling thread instead of as tasks.
extern const std::array<std::string_view, 19> kInHandlerCommandNames;

bool is_known_command_name(std::string_view name);
bool is_in_handler_command_name(std::string_view name);

}  // namespace zolt::core
