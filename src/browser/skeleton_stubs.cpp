// Stand-ins for the pane steps not built yet; each answers that it is not available.
#include <fmt/format.h>

#include "browser/app_shortcuts.h"
#include "browser/key_input.h"
#include "browser/navigation.h"
#include "browser/page_picture.h"
#include "browser/pane_state.h"
#include "browser/pane_view.h"
#include "browser/placement.h"

namespace zolt::browser {

namespace {
// The shared error of the std::expected stubs below, so callers go down their ordinary failure
// path.
const std::string kNotYet = "not available yet";
}

// Pane "a" with has "work" and asked "home" gives "the Browser pane a is open with the profile
// work, not home".
std::string profile_conflict_text(const std::string& pane, const std::string& has, const std::string& asked) {
  return fmt::format("the Browser pane {} is open with the profile {}, not {}", pane, has, asked);
}
std::expected<ViewMade, std::string> create_browser_view(const PaneViewRequest&) { return std::unexpected(kNotYet); }
std::expected<WebKitWebContext*, std::string> profile_context(const std::string&, const std::string&,
                                                              const std::optional<std::string>&) {
  return std::unexpected(kNotYet);
}
// Nothing needs closing, because create_browser_view above never makes a view.
void close_browser_pane(const std::shared_ptr<PageLogStore>&, const std::string&) {}
void close_all_panes(const std::shared_ptr<PageLogStore>&) {}
bool pane_view_exists(const std::string&) { return false; }

// From here to apply_placement the signatures are the same as in placement.cpp. None of them is
// inline, so a program can link only one of the two sets; linking both gives duplicate
// definitions.
std::expected<Hole, std::string> Hole::from_json_value(const Json&) { return std::unexpected(kNotYet); }
std::expected<Placement, std::string> Placement::from_json_value(const Json&) { return std::unexpected(kNotYet); }
// Refuses every placement, whatever its values, so a caller that checks the range first stops
// there.
bool placement_in_range(const Placement&) { return false; }
std::int32_t round_half_away(double) { return 0; }
PaneRect logical_rect(const Placement&, int, int, int) { return {}; }
std::expected<bool, std::string> apply_placement(const std::string&, const Placement&) {
  return std::unexpected(kNotYet);
}

// An empty object and not null, so the result is still an object to readers that look up keys.
Json pane_state_json(const PaneState&) { return Json::object(); }
PaneState read_pane_state(const std::string&) { return {}; }
std::expected<PaneState, std::string> browser_pane_state(const std::string&) { return std::unexpected(kNotYet); }

std::expected<std::string, std::string> browser_capture(const std::string&, PictureMode, int) {
  return std::unexpected(kNotYet);
}

std::expected<PaneActionArg, std::string> PaneActionArg::from_json_value(const Json&) {
  return std::unexpected(kNotYet);
}
// Answers false for real web addresses too; a caller cannot tell from this that an address is
// malformed.
bool is_web_address(std::string_view) { return false; }
std::expected<void, std::string> apply_pane_action(const std::string&, PaneAction, const std::optional<std::string>&) {
  return std::unexpected(kNotYet);
}
bool pane_has_page(const std::string&) { return false; }
std::expected<void, std::string> browser_pane_go(const std::string&, PaneAction, const std::optional<std::string>&) {
  return std::unexpected(kNotYet);
}

// No key name is known here, so every lookup takes the caller's path for an unknown key.
std::optional<guint> key_value_for(std::string_view) { return std::nullopt; }
guint modifier_state(const Json&) { return 0; }
std::expected<void, std::string> dispatch_key_event(WebKitWebView*, const Json&) { return std::unexpected(kNotYet); }
void insert_text(WebKitWebView*, const std::string&) {}
std::expected<std::pair<Json, Json>, std::string> voice_key_events(std::string_view) {
  return std::unexpected(kNotYet);
}

std::optional<std::string_view> key_code_name(std::uint16_t) { return std::nullopt; }
std::string shortcut_token(std::string_view) { return {}; }
std::optional<std::string> shortcut_name(std::uint16_t, bool, bool, bool) { return std::nullopt; }
// The set is a function-local static, so the returned reference stays valid between calls. It
// stays empty, because replace_app_shortcuts below ignores its list.
const std::unordered_set<std::string>& app_shortcut_set() {
  static std::unordered_set<std::string> set;
  return set;
}
void replace_app_shortcuts(const std::vector<std::string>&) {}

}  // namespace zolt::browser
