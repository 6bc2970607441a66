/*
 * Turns DevTools-style key descriptions into GDK key events and hands them to a web view. A key
 * name is first resolved to a GDK key value, through the name table, the function key form or a
 * single character, and the event is then filled in with modifiers, hardware key code and keyboard
 * device. Whatever cannot be resolved is refused with a text before an event is allocated. Voice
 * commands get ready-made pairs of descriptions in the same form, while plain text takes a
 * separate route as an editing command.
 */
#include "browser/key_input.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <array>

#include "base/code_points.h"

namespace zolt::browser {

namespace {

struct KeyName {
  std::string_view key;
  const char* gdk_name;
};

constexpr std::array<KeyName, 17> kKeyNames = {{
    {" ", "space"},         {"Enter", "Return"},      {"Tab", "Tab"},         {"Escape", "Escape"},
    {"Backspace", "BackSpace"}, {"Delete", "Delete"}, {"Insert", "Insert"},   {"Home", "Home"},
    {"End", "End"},         {"PageUp", "Page_Up"},    {"PageDown", "Page_Down"}, {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},  {"ArrowLeft", "Left"},    {"ArrowRight", "Right"},
}};

// Checks only the form, "F" and then digits. "F" alone is too short and counts as a character,
// while "F99" passes here and is refused later because GDK has no such key name.
bool is_function_key_name(std::string_view key) {
  if (key.size() < 2 || key[0] != 'F') return false;
  for (const char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A missing member, one that is not a string, or params that are no object all read as empty text.
std::string text_of(const Json& params, const char* key) {
  if (!params.is_object()) return {};
  const auto found = params.find(key);
  if (found == params.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// GDK answers VoidSymbol for a name it does not know; mapping it to 0 leaves key_value_for one
// value to test for "no key".
guint usable(guint value) {
  return value == GDK_KEY_VoidSymbol ? 0 : value;
}

}  // namespace

std::optional<guint> key_value_for(std::string_view key) {
  guint value = 0;
  bool named = false;
  for (const auto& entry : kKeyNames) {
    // Array entries without an initialiser have an empty key and a null name. The null test passes
    // over them, so an empty key goes on to the character case and is refused there.
    if (entry.key == key && entry.gdk_name) {
      value = gdk_keyval_from_name(entry.gdk_name);
      named = true;
      break;
    }
  }
  if (!named && is_function_key_name(key)) {
    value = gdk_keyval_from_name(std::string(key).c_str());
    named = true;
  }
  if (!named) {
    // Any other key must be exactly one code point: "a" gives 0x61, while "Shift" has five and is
    // refused. GDK gives a character without a key value of its own its code point plus
    // 0x01000000.
    const auto points = base::code_points(key);
    if (points.size() != 1) return std::nullopt;
    value = gdk_unicode_to_keyval(static_cast<guint32>(points.front().value));
  }
  value = usable(value);
  if (value == 0) return std::nullopt;
  return value;
}

guint modifier_state(const Json& modifiers) {
  if (!modifiers.is_number_integer() && !modifiers.is_number_unsigned()) return 0;
  // Negative values are turned away before the unsigned read below, where -1 would wrap round to
  // all bits set.
  if (modifiers.is_number_integer() && modifiers.get<std::int64_t>() < 0) return 0;
  const auto bits = modifiers.get<std::uint64_t>();
  guint state = 0;
  // Bits add up, so 10 (2 + 8) gives Control and Shift. Bits above 8 are ignored.
  if (bits & 1) state |= GDK_MOD1_MASK;
  if (bits & 2) state |= GDK_CONTROL_MASK;
  if (bits & 4) state |= GDK_SUPER_MASK | GDK_META_MASK;
  if (bits & 8) state |= GDK_SHIFT_MASK;
  return state;
}

std::expected<void, std::string> dispatch_key_event(WebKitWebView* web_view, const Json& params) {
  const std::string type = text_of(params, "type");
  if (type == "char") return {};  // the character comes from the key press itself
  GdkEventType event_type;
  if (type == "keyDown" || type == "rawKeyDown") {
    event_type = GDK_KEY_PRESS;
  } else if (type == "keyUp") {
    event_type = GDK_KEY_RELEASE;
  } else {
    return std::unexpected("key event " + type + " is not known");
  }
  const std::string key = text_of(params, "key");
  const auto key_value = key_value_for(key);
  if (!key_value) return std::unexpected(key + " is not a key this page can take");
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(web_view));
  if (!window) return std::unexpected(std::string("the page is not shown"));
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected(std::string("no display"));
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  if (!keymap) return std::unexpected(std::string("no keymap"));
  // Stays 0 when the current keymap has no physical key for the value; the event is still sent,
  // with its key value alone.
  guint16 keycode = 0;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(keymap, *key_value, &keys, &count) && count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  GdkEvent* event = gdk_event_new(event_type);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own;
  // without it the widget's reference would be lost.
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = 0;
  // Microseconds become milliseconds, cut to 32 bits, so the value starts again at 0 after about
  // 49.7 days.
  event->key.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
  event->key.state = modifier_state(params.is_object() && params.contains("modifiers") ? params["modifiers"] : Json());
  event->key.keyval = *key_value;
  event->key.length = 0;
  event->key.string = nullptr;
  event->key.hardware_keycode = keycode;
  event->key.group = 0;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* keyboard = gdk_seat_get_keyboard(seat)) gdk_event_set_device(event, keyboard);
  }
  // Delivery is synchronous, so the event can be freed right after. Success means it was handed
  // over, not that the page acted on it.
  gtk_widget_event(GTK_WIDGET(web_view), event);
  gdk_event_free(event);
  return {};
}

// Bypasses the key mapping above, so text of many characters goes in with one call and no key
// value is needed.
void insert_text(WebKitWebView* web_view, const std::string& text) {
  webkit_web_view_execute_editing_command_with_argument(web_view, "InsertText", text.c_str());
}

// Both events carry the same key and codes. Enter differs from the rest: its press is a "keyDown"
// with the text "\r", the others are "rawKeyDown" without text. dispatch_key_event reads only
// type, key and modifiers, so the other members do not affect it.
std::expected<std::pair<Json, Json>, std::string> voice_key_events(std::string_view key) {
  struct VoiceKey {
    std::string_view key;
    const char* type;
    int code;
  };
  static constexpr std::array<VoiceKey, 5> kVoiceKeys = {{{"Enter", "keyDown", 13},
                                                          {"Tab", "rawKeyDown", 9},
                                                          {"Escape", "rawKeyDown", 27},
                                                          {"ArrowUp", "rawKeyDown", 38},
                                                          {"ArrowDown", "rawKeyDown", 40}}};
  for (const auto& entry : kVoiceKeys) {
    if (entry.key != key) continue;
    Json down = {{"type", entry.type},
                 {"key", std::string(key)},
                 {"code", std::string(key)},
                 {"windowsVirtualKeyCode", entry.code},
                 {"nativeVirtualKeyCode", entry.code}};
    if (key == "Enter") down["text"] = "\r";
    Json up = {{"type", "keyUp"},
               {"key", std::string(key)},
               {"code", std::string(key)},
               {"windowsVirtualKeyCode", entry.code},
               {"nativeVirtualKeyCode", entry.code}};
    return std::pair{std::move(down), std::move(up)};
  }
  return std::unexpected(std::string(key) + " is not a key voice commands press");
}

}  // namespace zolt::browser
