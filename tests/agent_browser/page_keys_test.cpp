// Key descriptions to DevTools key records: named keys, function keys, characters, modifiers and the
// refusals, without any page.
#include <gtest/gtest.h>

#include "agent_browser/page_keys.h"

namespace zolt::agent_browser {
namespace {

// One description and the record that key_events must build for it, kept as JSON text and parsed
// before the comparison.
struct KeyCase {
  std::string description;
  std::string press;  // the whole press record
};

// A press that enters text is a "keyDown" with text and unmodifiedText; one that does not is a
// "rawKeyDown" without them. Enter counts as text ("\r"), but Control+Enter loses it. The
// modifiers are added up from Alt 1, Control 2, Meta 4 and Shift 8, so Control+Shift+a gives 10
// and Alt+Shift+x gives 9.
TEST(KeyEvents, PressRecordsOfWellFormedDescriptions) {
  // Names ignore case and have short forms (esc, up, ctrl, cmd). Shift+a turns the key into "A"
  // with modifiers 8, while a plain "A" keeps modifiers 0. selectAll comes with Control and a in
  // either case, but not once Shift is added, nor with Meta. Function keys have the code 111 plus
  // their number: F5 is 116, F12 is 123, and "f05" reads as F5. Characters such as é and + have an
  // empty code and 0. In "Control++" the last plus is the key, and blanks around the description
  // or after a modifier are ignored.
  const std::vector<KeyCase> cases = {
      {"Enter",
       R"({"type":"keyDown","modifiers":0,"key":"Enter","code":"Enter","windowsVirtualKeyCode":13,)"
       R"("nativeVirtualKeyCode":13,"text":"\r","unmodifiedText":"\r"})"},
      {"Tab", R"({"type":"rawKeyDown","modifiers":0,"key":"Tab","code":"Tab","windowsVirtualKeyCode":9,"nativeVirtualKeyCode":9})"},
      {"ArrowDown",
       R"({"type":"rawKeyDown","modifiers":0,"key":"ArrowDown","code":"ArrowDown","windowsVirtualKeyCode":40,"nativeVirtualKeyCode":40})"},
      {"esc", R"({"type":"rawKeyDown","modifiers":0,"key":"Escape","code":"Escape","windowsVirtualKeyCode":27,"nativeVirtualKeyCode":27})"},
      {"up", R"({"type":"rawKeyDown","modifiers":0,"key":"ArrowUp","code":"ArrowUp","windowsVirtualKeyCode":38,"nativeVirtualKeyCode":38})"},
      {"a",
       R"({"type":"keyDown","modifiers":0,"key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"text":"a","unmodifiedText":"a"})"},
      {"Shift+a",
       R"({"type":"keyDown","modifiers":8,"key":"A","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"text":"A","unmodifiedText":"A"})"},
      {"A",
       R"({"type":"keyDown","modifiers":0,"key":"A","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"text":"A","unmodifiedText":"A"})"},
      {"Control+A",
       R"({"type":"rawKeyDown","modifiers":2,"key":"A","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"commands":["selectAll"]})"},
      {"ctrl+a",
       R"({"type":"rawKeyDown","modifiers":2,"key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"commands":["selectAll"]})"},
      {"Control+Shift+a",
       R"({"type":"rawKeyDown","modifiers":10,"key":"A","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65})"},
      {"Meta+a", R"({"type":"rawKeyDown","modifiers":4,"key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65})"},
      {"Cmd+a", R"({"type":"rawKeyDown","modifiers":4,"key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65})"},
      {"Control+Enter",
       R"({"type":"rawKeyDown","modifiers":2,"key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"nativeVirtualKeyCode":13})"},
      {"Space",
       R"({"type":"keyDown","modifiers":0,"key":" ","code":"Space","windowsVirtualKeyCode":32,"nativeVirtualKeyCode":32,"text":" ","unmodifiedText":" "})"},
      {"space",
       R"({"type":"keyDown","modifiers":0,"key":" ","code":"Space","windowsVirtualKeyCode":32,"nativeVirtualKeyCode":32,"text":" ","unmodifiedText":" "})"},
      {"7",
       R"({"type":"keyDown","modifiers":0,"key":"7","code":"Digit7","windowsVirtualKeyCode":55,"nativeVirtualKeyCode":55,"text":"7","unmodifiedText":"7"})"},
      {"\xC3\xA9",
       R"({"type":"keyDown","modifiers":0,"key":"\u00e9","code":"","windowsVirtualKeyCode":0,"nativeVirtualKeyCode":0,"text":"\u00e9","unmodifiedText":"\u00e9"})"},
      {"+",
       R"({"type":"keyDown","modifiers":0,"key":"+","code":"","windowsVirtualKeyCode":0,"nativeVirtualKeyCode":0,"text":"+","unmodifiedText":"+"})"},
      {"Control++", R"({"type":"rawKeyDown","modifiers":2,"key":"+","code":"","windowsVirtualKeyCode":0,"nativeVirtualKeyCode":0})"},
      {"Control +a",
       R"({"type":"rawKeyDown","modifiers":2,"key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"commands":["selectAll"]})"},
      {"F5", R"({"type":"rawKeyDown","modifiers":0,"key":"F5","code":"F5","windowsVirtualKeyCode":116,"nativeVirtualKeyCode":116})"},
      {"f05", R"({"type":"rawKeyDown","modifiers":0,"key":"F5","code":"F5","windowsVirtualKeyCode":116,"nativeVirtualKeyCode":116})"},
      {"F", R"({"type":"keyDown","modifiers":0,"key":"F","code":"KeyF","windowsVirtualKeyCode":70,"nativeVirtualKeyCode":70,"text":"F","unmodifiedText":"F"})"},
      {"  F12 ", R"({"type":"rawKeyDown","modifiers":0,"key":"F12","code":"F12","windowsVirtualKeyCode":123,"nativeVirtualKeyCode":123})"},
      {"Alt+Shift+x", R"({"type":"rawKeyDown","modifiers":9,"key":"X","code":"KeyX","windowsVirtualKeyCode":88,"nativeVirtualKeyCode":88})"},
  };
  for (const auto& c : cases) {
    const auto records = key_events(c.description);
    // Stops here on a refusal, because records has no value to read in the lines below.
    ASSERT_TRUE(records) << c.description << ": " << records.error().text();
    EXPECT_EQ(records->press, Json::parse(c.press)) << c.description << ": " << records->press.dump();
    // The release repeats the key without text or commands.
    Json release = records->press;
    // The expected release is derived from the press, so key, code and modifiers must be equal in
    // both. Erasing a field that is not there does nothing, which lets the same steps serve the
    // "rawKeyDown" cases.
    release["type"] = "keyUp";
    release.erase("text");
    release.erase("unmodifiedText");
    release.erase("commands");
    EXPECT_EQ(records->release, release) << c.description;
  }
}

TEST(KeyEvents, RefusedDescriptionsSayWhy) {
  // The refused key is put in front of this text as key_events understood it, which shows where
  // the description was split.
  const std::string unknown_tail =
      " is not a key ZOLTMIRVA knows. Use Enter, Tab, Escape, Backspace, Delete, Home, End, PageUp, PageDown, the "
      "arrows, F1 to F12, Space or one character.";
  // Given when there is no key to name: an empty or blank description, or one above 40 bytes.
  const std::string name_one = "Name one key, like Enter, Escape, Tab, ArrowDown, a or Control+A.";
  // "Control+" is quoted whole, since no key follows the plus. In "Control + a" the blank after
  // the plus stays part of the key, so " a" is unknown, although a blank before the plus is
  // accepted. F0 and F13 lie just outside F1 to F12. Modifiers are judged before the key:
  // "Ctrl+Fn+Foo" complains about fn, in lower case, and not about Foo.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Control+", "Control+" + unknown_tail},
      {"Control + a", " a" + unknown_tail},
      {"F13", "F13" + unknown_tail},
      {"F0", "F0" + unknown_tail},
      {"PrintScreen", "PrintScreen" + unknown_tail},
      {"Fn+a", "fn is not a modifier key (Control, Shift, Alt, Meta)."},
      {"Ctrl+Fn+Foo", "fn is not a modifier key (Control, Shift, Alt, Meta)."},
      {"", name_one},
      {"   ", name_one},
      {std::string(41, 'x'), name_one},
  };
  for (const auto& [description, text] : cases) {
    const auto records = key_events(description);
    ASSERT_FALSE(records) << description;
    EXPECT_EQ(records.error().text(), text) << description;
  }
  // Forty bytes are still parsed (and then refused only as an unknown key).
  const auto forty = key_events(std::string(40, 'x'));
  ASSERT_FALSE(forty);
  // The text quotes all 40 letters, so this length passes the limit and fails at the lookup, one
  // byte below the 41 refused above.
  EXPECT_EQ(forty.error().text(), std::string(40, 'x') + unknown_tail);
}

TEST(KeyEvents, OnlyPrintableTextCountsAsTyping) {
  // Enter is the case to watch: its press carries the text "\r" and still does not count as
  // typing, so having a text field is not enough. Shift leaves a character as typing, while
  // Control and Alt turn it into a shortcut.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a", true}, {"Space", true}, {"Shift+7", true}, {"Enter", false},     {"Backspace", false},
      {"Tab", false}, {"Control+v", false}, {"Alt+a", false}, {"Control+A", false},
  };
  for (const auto& [description, typing] : cases) {
    const auto records = key_events(description);
    ASSERT_TRUE(records) << description;
    EXPECT_EQ(types_text(*records), typing) << description;
  }
}

}  // namespace
}  // namespace zolt::agent_browser
