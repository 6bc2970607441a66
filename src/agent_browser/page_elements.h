// Element helpers shared by the element actions and tools: backend node ids to script handles, a short
// description of an element in words, box corners and areas, mouse event and highlight parameters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::agent_browser {

// The four corners of a box: x1, y1, x2, y2, x3, y3, x4, y4 in viewport CSS pixels.
using Quad = std::array<double, 8>;

// "DOM.resolveNode" in the agents' object group: the element's object id, the command's own error, or
// "The element is gone from the page.".
Result<std::string> resolve_element(const std::string& pane, std::uint64_t number);

// node.nodeName of a "DOM.describeNode" answer, when it is a text.
std::optional<std::string> node_name_of(const Json& answer);

// The element in words: its role and "name" (cut to 80 characters), or its role and eN; falls back to
// the lower-cased DOM node name ("#..." names read as text) when the page cannot say. Never fails.
std::string describe_element(const std::string& pane, std::uint64_t number, std::string_view node_name);

// The same from a "Accessibility.getPartialAXTree" answer already in hand (nothing: the command failed).
std::string describe_from_partial_tree(const std::optional<Json>& answer, std::uint64_t number,
                                       std::string_view node_name);

// Exactly 8 numbers of a JSON array (other items skipped), else nothing.
std::optional<Quad> quad_points(const Json& value);

// The area of the quad (shoelace formula), never negative.
double quad_area(const Quad& quad);

// The parameters of "Input.dispatchMouseEvent".
Json mouse_event_params(std::string_view type, std::string_view button, int buttons, double x, double y);

// The highlight colour {r 47, g 128, b 237, a}.
Json highlight_color(double alpha);

// Each JSON string item in double quotes (unescaped), in order; other items skipped.
std::vector<std::string> quote_strings(const Json& items);

}  // namespace zolt::agent_browser
