#include "core/invoke_handler.h"

#include <fmt/format.h>

#include "base/url.h"
#include "core/dispatcher.h"

namespace zolt::core {

namespace {

void refuse(platform::Invoke& invoke) {
  invoke.responder.reject(Json(fmt::format("{} is not available to this page", invoke.message.command)));
}

// The call must come from the main web view; with an Origin header, that header must also be the
// origin of the page loaded there now.
bool page_may_call(platform::Invoke& invoke) {
  const auto& webview = invoke.message.webview;
  // Only the main view has the bridge; a call that names no view or another one is refused even
  // without an Origin header, so no other page can reach commands by leaving the header out.
  if (!webview || !webview->is_main_view()) return false;
  const auto origin = platform::find_header(invoke.message.headers, "Origin");
  if (!origin) return true;
  if (!is_valid_origin_header(*origin)) return false;
  const auto url = webview->current_url();
  if (!url) return false;
  const auto expected = expected_origin_for_url(*url);
  return expected && *expected == *origin;
}

}  // namespace

bool is_valid_origin_header(std::string_view value) {
  for (unsigned char byte : value) {
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

std::optional<std::string> expected_origin_for_url(std::string_view url) {
  auto parsed = base::parse_url(url);
  if (!parsed) return std::nullopt;
  if (parsed->scheme == "blob") {
    // A blob URL carries the origin of the URL it wraps when that is a tuple origin.
    auto inner = base::parse_url(parsed->path);
    if (inner && inner->has_tuple_origin() && (inner->scheme == "http" || inner->scheme == "https")) {
      return inner->origin();
    }
    return fmt::format("{}://{}", parsed->scheme, parsed->host);
  }
  if (parsed->has_tuple_origin()) return parsed->origin();
  return fmt::format("{}://{}", parsed->scheme, parsed->host);
}

bool handle_invoke(platform::Invoke invoke, const CommandTable& table, const CommandContext& context) {
  if (!page_may_call(invoke)) {
    refuse(invoke);
    return true;
  }
  return dispatch_command(std::move(invoke), table, context);
}

}  // namespace zolt::core
