// handle_invoke: the one entry of every command call; refuses calls that do not come from the
// main web view's own page, then dispatches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/command_table.h"

namespace zolt::core {

// True when the call was answered or started; false when no command has its name, in which case
// the framework answers "Command {} not found".
bool handle_invoke(platform::Invoke invoke, const CommandTable& table, const CommandContext& context);

// The origin text a page at `url` sends: scheme "://" host for opaque origins (custom schemes,
// file URLs), the serialised origin for http, https, ws, wss and ftp. Nothing when it does not parse.
std::optional<std::string> expected_origin_for_url(std::string_view url);

// Whether every byte is TAB or printable ASCII.
bool is_valid_origin_header(std::string_view value);

}  // namespace zolt::core
