// Navigating a pane: open an address, back, forward, reload, stop.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::browser {

enum class PaneAction : std::uint8_t { Navigate = 0, Back = 1, Forward = 2, Reload = 3, Stop = 4 };

// The argument form: the lower-case name, or an object whose one key is the name with a null value.
struct PaneActionArg {
  PaneAction value = PaneAction::Navigate;
  static std::expected<PaneActionArg, std::string> from_json_value(const Json& value);
};

inline constexpr std::string_view kOnlyWebAddresses = "only http and https addresses open here";

// True when the text, after leading white space and with ASCII letters lowered, begins with http:// or
// https://.
bool is_web_address(std::string_view address);

// GUI step: applies the action to the pane's web view.
std::expected<void, std::string> apply_pane_action(const std::string& pane, PaneAction action,
                                                   const std::optional<std::string>& url);
// GUI step: whether the pane has a web view.
bool pane_has_page(const std::string& pane);

// From a worker thread: the action through the round trip, 5 s at most.
std::expected<void, std::string> browser_pane_go(const std::string& pane, PaneAction action,
                                                 const std::optional<std::string>& url);

}  // namespace zolt::browser
