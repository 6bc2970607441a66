// Reading a hook request's JSON body into a HookPayload: the few fields the terminals show, each
// trimmed and shortened to one line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "terminals/hook_payload.h"

namespace zolt::agents {

using terminals::HookPayload;

// The payload of event `event`; a missing, empty or malformed body (or one that is not an object)
// gives every optional field absent. It cannot fail.
HookPayload parse_hook_payload(std::string_view event, std::optional<std::string_view> body);

// The trimmed text of `key` when `value` is an object, the key holds a string and the trimmed text is
// not empty; else nothing.
std::optional<std::string> payload_text_field(const SortedJson& value, std::string_view key);

// The text with every run of white space made one space and none at either end; above `limit`
// characters, its first `limit - 1` characters and "…", so the answer never exceeds the limit.
std::string one_line_summary(std::string_view text, std::size_t limit);

// The path as shown: relative to `cwd` (with "\" separators) when it lies beneath it, else unchanged.
std::string relative_display_path(std::string_view path, const std::optional<std::string>& cwd);

// The key two paths are compared by: "/" made "\" and trailing separators removed. Linux paths are
// case-sensitive, so case is kept.
std::string path_compare_key(std::string_view path);

}  // namespace zolt::agents
