// Keys and text reaching a pane's page as if typed: DevTools-style key events become GDK key events,
// and text is inserted at the page's keyboard focus.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt::browser {

// The GDK key value of a DevTools key name, or nothing when the page cannot take it.
std::optional<guint> key_value_for(std::string_view key);

// The GDK modifier state of a DevTools `modifiers` value (Alt 1, Ctrl 2, Meta 4, Shift 8).
guint modifier_state(const Json& modifiers);

// GTK main thread: delivers one key event {type, key, modifiers} to the web view.
std::expected<void, std::string> dispatch_key_event(WebKitWebView* web_view, const Json& params);

// GTK main thread: inserts the text at the page's keyboard focus (cut at a NUL character).
void insert_text(WebKitWebView* web_view, const std::string& text);

// The two key events of a key voice commands press (down, then up), or the refusal text.
std::expected<std::pair<Json, Json>, std::string> voice_key_events(std::string_view key);

}  // namespace zolt::browser
