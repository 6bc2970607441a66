/*
 * Reads a pane action from JSON, checks it and applies it to the pane's web view. Reading settles
 * only which action is meant; whether an address is present and may be opened is decided when the
 * action is applied. browser_pane_go carries the whole step to the main thread and brings back its
 * answer, so a missing pane and a refused address reach the caller as error texts.
 */
#include "browser/navigation.h"

#include "base/code_points.h"
#include "base/json_convert.h"
#include "browser/gui_call.h"
#include "browser/pane_table.h"

namespace zolt::browser {

namespace {

std::optional<PaneAction> action_named(std::string_view name) {
  if (name == "navigate") return PaneAction::Navigate;
  if (name == "back") return PaneAction::Back;
  if (name == "forward") return PaneAction::Forward;
  if (name == "reload") return PaneAction::Reload;
  if (name == "stop") return PaneAction::Stop;
  return std::nullopt;
}

std::string unknown_variant(std::string_view name) {
  return "unknown variant `" + std::string(name) +
         "`, expected one of `navigate`, `back`, `forward`, `reload`, `stop`";
}

// The text after its leading Unicode white space.
std::string_view without_leading_white_space(std::string_view text) {
  for (const auto& point : base::code_points(text)) {
    // The code point's bytes are a view into the text itself, so the pointer difference is its
    // offset: after two blanks it is 2.
    if (!base::is_unicode_white_space(point.value)) return text.substr(point.bytes.data() - text.data());
  }
  return {};
}

}  // namespace

// Accepts "back" and {"back": null} alike. The name is checked before its value, so {"fly": 1}
// reports the unknown name and {"back": 1} the wrong type. An empty object or one with several
// keys is a type error.
std::expected<PaneActionArg, std::string> PaneActionArg::from_json_value(const Json& value) {
  if (value.is_string()) {
    const auto action = action_named(value.get<std::string>());
    if (!action) return std::unexpected(unknown_variant(value.get<std::string>()));
    return PaneActionArg{*action};
  }
  if (value.is_object() && value.size() == 1) {
    // Read through a plain iterator: a binding to the items() proxy outlives the proxy's key text.
    const auto member = value.begin();
    const std::string name = member.key();
    const Json& inner = member.value();
    const auto action = action_named(name);
    if (!action) return std::unexpected(unknown_variant(name));
    if (!inner.is_null()) return std::unexpected(base::invalid_type(inner, "unit variant"));
    return PaneActionArg{*action};
  }
  return std::unexpected(base::invalid_type(value, "enum PaneAction"));
}

bool is_web_address(std::string_view address) {
  const auto rest = without_leading_white_space(address);
  if (rest.size() < 7) return false;
  std::string head(rest.substr(0, 8));
  for (char& c : head) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return head.starts_with("http://") || head.starts_with("https://");
}

std::expected<void, std::string> apply_pane_action(const std::string& pane, PaneAction action,
                                                   const std::optional<std::string>& url) {
  auto entry = find_pane(pane);
  if (!entry) return std::unexpected(entry.error());
  auto view = (*entry)->web_view;
  switch (action) {
    case PaneAction::Navigate:
      // A missing address gets the same refusal as one with another scheme, and the current page
      // stays as it is.
      if (!url || !is_web_address(*url)) return std::unexpected(std::string(kOnlyWebAddresses));
      webkit_web_view_load_uri(view.get(), url->c_str());
      return {};
    case PaneAction::Back:
      webkit_web_view_go_back(view.get());
      return {};
    case PaneAction::Forward:
      webkit_web_view_go_forward(view.get());
      return {};
    case PaneAction::Reload:
      webkit_web_view_reload(view.get());
      return {};
    case PaneAction::Stop:
      webkit_web_view_stop_loading(view.get());
      return {};
  }
  return {};
}

bool pane_has_page(const std::string& pane) { return pane_table().contains(pane); }

std::expected<void, std::string> browser_pane_go(const std::string& pane, PaneAction action,
                                                 const std::optional<std::string>& url) {
  // Captured by value because the step may still run after the 5 seconds are over, when the
  // caller's arguments can be gone. For the same reason a time-out does not prove that the action
  // was not applied.
  return main_thread_call_now<void>(5, [pane, action, url] { return apply_pane_action(pane, action, url); });
}

}  // namespace zolt::browser
