// The small text rules that plugin manifests, plugin look-ups and skills share: one-line texts, ids,
// paths inside a plugin, and how a refused value is quoted in a message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::plugins {

// The value in double quotes: `"` and `\` escaped, tab, line feed, carriage return and NUL as \t, \n,
// \r, \0, any other control or unprintable character as \u{hex}. Bytes that are not UTF-8 show as U+FFFD.
std::string quote_text(std::string_view value);

// Not blank, at most `max` characters as written, and no control character; else
// "{label} must be 1 to {max} characters on one line".
Result<void> check_one_line(std::string_view label, std::string_view value, std::size_t max);

// 1 to 64 characters: lower-case letters, digits, "-" and "."; a letter first; no ".." and no final ".".
bool is_plugin_id(std::string_view id);

// 1 to 64 characters, each an ASCII letter, digit, "-", "." or "_".
bool is_contribution_id(std::string_view id);

// The parts of a path inside a plugin (1 to 500 bytes; empty parts and later "." parts dropped), or
// nothing when it starts with "/", its first part is "." or any part is "..".
std::optional<std::vector<std::string>> relative_path_parts(std::string_view path);

// The path unchanged when relative_path_parts accepts it; else "{quoted} is not a path inside the plugin".
Result<std::string> check_relative_path(std::string_view path);

// Whether `inner` is `outer` or lies below it, comparing the components of two canonical paths.
bool path_is_within(std::string_view outer, std::string_view inner);

// The last component of a path as written ("" when the path ends in "/", ".", ".." or is "/").
std::string last_path_name(std::string_view path);

}  // namespace zolt::plugins
