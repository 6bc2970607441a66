/*
 * Checks the translation of keys in both directions: DevTools-style key events into GDK key values
 * and modifier state, and hardware keycodes with modifiers into shortcut names. Most checks are
 * tables over pure functions and need no display or web view. The set of app shortcuts is shared
 * by the whole process, so its test leaves it empty.
 */
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include "browser/app_shortcuts.h"
#include "browser/key_input.h"

namespace zolt::browser {
namespace {

TEST(KeyNames, DevToolsKeysBecomeGdkKeyValues) {
  struct Case {
    const char* key;
    guint value;  // 0: refused
  };
  // Names are case-sensitive and must match whole: "F" is the letter but "F5" the function key,
  // and "F5x" is neither. The space bar is sent as a blank, so the word "Space" is refused.
  const Case cases[] = {
      {"a", GDK_KEY_a},          {"A", GDK_KEY_A},          {" ", GDK_KEY_space},     {"Enter", GDK_KEY_Return},
      {"Backspace", GDK_KEY_BackSpace}, {"PageDown", GDK_KEY_Page_Down}, {"ArrowLeft", GDK_KEY_Left},
      {"F5", GDK_KEY_F5},        {"F", GDK_KEY_F},          {"\u00e9", GDK_KEY_eacute},
      {"F5x", 0},                {"ab", 0},                 {"", 0},                  {"Space", 0},
      {"enter", 0},
  };
  for (const auto& c : cases) {
    const auto value = key_value_for(c.key);
    if (c.value == 0) {
      EXPECT_FALSE(value) << c.key;
    } else {
      EXPECT_EQ(value, c.value) << c.key;
    }
  }
}

TEST(KeyNames, ModifierBitsBecomeGdkState) {
  // The bits are 1 for Alt, 2 for Ctrl, 4 for Meta and 8 for Shift, so 10 is Ctrl with Shift.
  // Other bits are dropped, as 16 is below, and a negative, fractional or text value counts as no
  // modifiers instead of an error.
  EXPECT_EQ(modifier_state(Json(10)), static_cast<guint>(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_EQ(modifier_state(Json(1)), static_cast<guint>(GDK_MOD1_MASK));
  EXPECT_EQ(modifier_state(Json(4)), static_cast<guint>(GDK_SUPER_MASK | GDK_META_MASK));
  EXPECT_EQ(modifier_state(Json(16 | 2)), static_cast<guint>(GDK_CONTROL_MASK));
  EXPECT_EQ(modifier_state(Json(-1)), 0u);
  EXPECT_EQ(modifier_state(Json(1.5)), 0u);
  EXPECT_EQ(modifier_state(Json("2")), 0u);
}

TEST(KeyNames, DispatchRefusesUnknownTypesAndKeysBeforeTouchingTheView) {
  // A null view is never touched on these paths: the checks come first.
  EXPECT_TRUE(dispatch_key_event(nullptr, Json{{"type", "char"}, {"key", "a"}}));
  // The "char" event above succeeds without a view, so it is accepted and does nothing. An unknown
  // type or key gives an error that repeats the name sent.
  EXPECT_EQ(dispatch_key_event(nullptr, Json{{"type", "keyPress"}, {"key", "a"}}).error(),
            "key event keyPress is not known");
  EXPECT_EQ(dispatch_key_event(nullptr, Json{{"type", "keyDown"}, {"key", "Hyper"}}).error(),
            "Hyper is not a key this page can take");
}

TEST(VoiceKeys, FiveKeysWithTheirEventsAndNothingElse) {
  const auto enter = voice_key_events("Enter");
  ASSERT_TRUE(enter);
  EXPECT_EQ(enter->first["type"], "keyDown");
  // Enter types a character, so its press is a keyDown with text. ArrowDown types nothing and is
  // therefore sent as rawKeyDown without a text field. The codes 13 and 40 are their Windows
  // virtual key codes.
  EXPECT_EQ(enter->first["text"], "\r");
  EXPECT_EQ(enter->second["type"], "keyUp");
  EXPECT_EQ(enter->second["windowsVirtualKeyCode"], 13);
  const auto down = voice_key_events("ArrowDown");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->first["type"], "rawKeyDown");
  EXPECT_EQ(down->first["nativeVirtualKeyCode"], 40);
  EXPECT_FALSE(down->first.contains("text"));
  EXPECT_EQ(voice_key_events("Space").error(), "Space is not a key voice commands press");
}

TEST(Shortcuts, NamesFromHardwareKeycodes) {
  struct Case {
    std::uint16_t keycode;
    bool ctrl, shift, alt;
    const char* name;  // nullptr: no name
  };
  // These are X11 keycodes, which are the Linux key codes plus 8: K is 37 there and 45 here. They
  // name the physical key, so the keyboard layout does not matter. Keycode 37 is the left Ctrl
  // key, and a modifier pressed alone has no shortcut name.
  const Case cases[] = {
      {45, true, false, false, "ctrl+k"},          {45, true, true, false, "ctrl+shift+k"},
      {70, false, false, true, "alt+f4"},          {96, false, false, false, "f12"},
      {16, true, false, false, "ctrl+7"},          {36, false, false, false, "enter"},
      {104, false, false, false, "enter"},         {65, true, false, false, "ctrl+space"},
      {82, false, false, false, "numpad_subtract"}, {51, true, false, false, "ctrl+\\"},
      {119, false, true, false, "shift+delete"},   {7, false, false, false, nullptr},
      {37, true, false, false, nullptr},           {200, false, false, false, nullptr},
  };
  for (const auto& c : cases) {
    const auto name = shortcut_name(c.keycode, c.ctrl, c.shift, c.alt);
    if (!c.name) {
      EXPECT_FALSE(name) << c.keycode;
    } else {
      EXPECT_EQ(name, c.name) << c.keycode;
    }
  }
  // The code names keep the two Enter keys apart, whereas the shortcut names above turn both into
  // "enter".
  EXPECT_EQ(key_code_name(36), "Enter");
  EXPECT_EQ(key_code_name(104), "NumpadEnter");
}

TEST(Shortcuts, TheSetIsReplacedWholeAndKeepsNamesAsSent) {
  // The repeated name collapses, leaving 2 entries. Case and the closing blank are kept, so
  // "Ctrl+P " would not match a name written as "ctrl+p".
  replace_app_shortcuts({"ctrl+k", "ctrl+k", "Ctrl+P "});
  EXPECT_EQ(app_shortcut_set().size(), 2u);
  EXPECT_TRUE(app_shortcut_set().contains("Ctrl+P "));
  replace_app_shortcuts({});
  EXPECT_TRUE(app_shortcut_set().empty());
}

}  // namespace
}  // namespace zolt::browser
