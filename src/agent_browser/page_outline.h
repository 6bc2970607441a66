// The accessibility outline builder: walks the page's accessibility tree and produces outline entries
// (element lines with their refs, states and values, and the page's texts) with their depths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/json.h"

namespace zolt::agent_browser {

struct OutlineContext {
  // The page address, to shorten same-site link addresses.
  std::string page_url;
  // Node id text to node; the nodes live in the parsed tree the caller holds for the whole walk.
  std::unordered_map<std::string, const Json*> nodes_by_id;
};

struct OutlineText {
  std::string text;
  std::size_t depth = 0;
};
struct OutlineElementText {
  std::int64_t number = 0;
  std::string text;
  std::size_t depth = 0;
};
struct OutlineLine {
  std::string line;
  std::size_t depth = 0;
};
// Text without element, text with element, element line.
using OutlineEntry = std::variant<OutlineText, OutlineElementText, OutlineLine>;

// The walk stops this many levels below its start node.
inline constexpr std::size_t kOutlineLevels = 400;

// Appends the node's entries (pre-order). Called with the start node, depth 0 and level 0. Answers are
// cached per walk inside, so call it once per outline.
void outline_walk(const OutlineContext& context, const Json& node, std::size_t depth,
                  std::vector<OutlineEntry>& entries, std::size_t level = 0);

// A JSON string's text, any other value in JSON notation.
std::string value_text(const Json& value);

// Runs of Unicode white space become one blank, the ends trimmed; more than 200 characters are cut to
// 200 followed by "…".
std::string collapse_text(std::string_view text);

// properties[name == NAME].value.value of the first such item (null when it has none), or nothing.
std::optional<Json> ax_property(const Json& node, std::string_view name);

// A text in double quotes with backslashes and double quotes escaped.
std::string quote_text(std::string_view text);

// "scheme://host[:port]" of an address, or nothing without "://".
std::optional<std::string> url_origin(std::string_view address);

}  // namespace zolt::agent_browser
