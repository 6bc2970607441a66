/*
 * Turns a written key description into DevTools records for a press and a release, then sends them
 * to a pane in that order. Parsing separates the modifiers from the key and tries the key as a
 * named key, then as F1 to F12, then as one character. Whether the stroke carries text steers the
 * rest: it picks the record type of the press and, unless the text is a control character, makes
 * the page's focused field be checked before anything is sent. No state is kept between calls.
 */
#include "agent_browser/page_keys.h"

#include <array>
#include <optional>

#include "agent_browser/page_actions.h"
#include "agent_browser/page_commands.h"
#include "agent_browser/page_elements.h"
#include "base/code_points.h"
#include "base/unicode.h"

namespace zolt::agent_browser {

namespace {

// These are the bits of the DevTools modifiers field and go out unchanged, so Control+Shift is
// sent as 2 | 8 = 10.
constexpr int kAlt = 1;
constexpr int kControl = 2;
constexpr int kMeta = 4;
constexpr int kShift = 8;

constexpr std::string_view kNameOneKey = "Name one key, like Enter, Escape, Tab, ArrowDown, a or Control+A.";
// Counted in bytes after trimming, so characters outside ASCII use up more than one each.
constexpr std::size_t kLongestDescription = 40;

struct ModifierName {
  std::string_view name;
  int bit;
};

// The names must stay in lower case, because a piece is lower-cased before it is compared with
// them.
constexpr std::array<ModifierName, 10> kModifiers = {{{"alt", kAlt},
                                                      {"option", kAlt},
                                                      {"ctrl", kControl},
                                                      {"control", kControl},
                                                      {"meta", kMeta},
                                                      {"cmd", kMeta},
                                                      {"command", kMeta},
                                                      {"win", kMeta},
                                                      {"super", kMeta},
                                                      {"shift", kShift}}};

struct NamedKey {
  // Lower-case spellings; an empty second one means there is no alias, and the lookup skips it.
  std::array<std::string_view, 2> names;
  std::string_view key;
  std::string_view code;
  int virtual_key;
  std::string_view text;  // empty: the key types nothing
};

// Enter alone among the editing keys carries text, a carriage return, so its press goes out as
// keyDown while Tab or Escape go out as rawKeyDown.
constexpr std::array<NamedKey, 15> kNamedKeys = {{
    {{"enter", "return"}, "Enter", "Enter", 13, "\r"},
    {{"tab", ""}, "Tab", "Tab", 9, ""},
    {{"escape", "esc"}, "Escape", "Escape", 27, ""},
    {{"backspace", ""}, "Backspace", "Backspace", 8, ""},
    {{"delete", "del"}, "Delete", "Delete", 46, ""},
    {{"insert", ""}, "Insert", "Insert", 45, ""},
    {{"home", ""}, "Home", "Home", 36, ""},
    {{"end", ""}, "End", "End", 35, ""},
    {{"pageup", ""}, "PageUp", "PageUp", 33, ""},
    {{"pagedown", ""}, "PageDown", "PageDown", 34, ""},
    {{"arrowup", "up"}, "ArrowUp", "ArrowUp", 38, ""},
    {{"arrowdown", "down"}, "ArrowDown", "ArrowDown", 40, ""},
    {{"arrowleft", "left"}, "ArrowLeft", "ArrowLeft", 37, ""},
    {{"arrowright", "right"}, "ArrowRight", "ArrowRight", 39, ""},
    {{"space", " "}, " ", "Space", 32, " "},
}};

// Changes ASCII letters only; the bytes of longer UTF-8 characters pass through untouched, so the
// result is still valid text.
std::string ascii_lower_key(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct KeyStroke {
  int modifiers = 0;
  std::string key;
  std::string code;
  int virtual_key = 0;
  // Unset when the stroke types nothing; key_events reads this to choose between keyDown and
  // rawKeyDown.
  std::optional<std::string> text;
};

AppError key_error(std::string text) {
  return page_error(std::move(text));
}

// F1 to F12 (leading zeros allowed), else nothing.
std::optional<int> function_key_number(std::string_view lower) {
  // A lone "f" has to fail here so that it can still be read as the letter.
  if (lower.size() < 2 || lower[0] != 'f') return std::nullopt;
  int value = 0;
  for (const char c : lower.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stopping as soon as the value passes 12 keeps a long run of digits from overflowing the int.
    // "f012" runs through 0, 1 and 12 and is accepted; "f120" stops at 120.
    if (value > 12) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

// Reads the pieces between plus signs and joins their bits with OR, so a repeated modifier changes
// nothing. Empty pieces are skipped, which makes an empty part a valid "no modifiers" with result
// 0.
Result<int> parse_modifiers(std::string_view part) {
  int set = 0;
  while (true) {
    const auto plus = part.find('+');
    const std::string_view piece = base::trim_unicode_white_space(part.substr(0, plus));
    if (!piece.empty()) {
      const std::string lower = ascii_lower_key(piece);
      bool known = false;
      for (const auto& modifier : kModifiers) {
        if (modifier.name == lower) {
          set |= modifier.bit;
          known = true;
          break;
        }
      }
      if (!known) return std::unexpected(key_error(lower + " is not a modifier key (Control, Shift, Alt, Meta)."));
    }
    // With no plus left, the piece above was the whole remainder, so the loop ends only after that
    // piece has been handled.
    if (plus == std::string_view::npos) break;
    part.remove_prefix(plus + 1);
  }
  return set;
}

// Works on a copy with invalid UTF-8 replaced; the views below point into that copy and must not
// outlive this call. The key part is never empty once the length check has passed.
Result<KeyStroke> parse_stroke(std::string_view description) {
  const std::string valid = base::lossy_utf8(description);
  const std::string_view text = base::trim_unicode_white_space(valid);
  if (text.empty() || text.size() > kLongestDescription) return std::unexpected(key_error(std::string(kNameOneKey)));
  std::string_view modifier_part;
  std::string_view key_part = text;
  // A doubled plus at the end makes plus itself the key: "Control++" splits into "Control" and
  // "+", and "++" alone into no modifiers and "+".
  if (text.size() >= 2 && text.ends_with("++")) {
    key_part = text.substr(text.size() - 1);
    modifier_part = text.substr(0, text.size() - 2);
  } else if (const auto plus = text.rfind('+'); plus != std::string_view::npos && plus + 1 < text.size()) {
    // Cuts at the last plus, so "Control+Shift+a" gives "Control+Shift" and "a". A plus with
    // nothing after it is no separator, which leaves a lone "+" whole, as the key.
    key_part = text.substr(plus + 1);
    modifier_part = text.substr(0, plus);
  }
  KeyStroke stroke;
  stroke.modifiers = TRY(parse_modifiers(modifier_part));
  const std::string lower = ascii_lower_key(key_part);
  bool found = false;
  for (const auto& named : kNamedKeys) {
    if (named.names[0] != lower && (named.names[1].empty() || named.names[1] != lower)) continue;
    stroke.key = named.key;
    stroke.code = named.code;
    stroke.virtual_key = named.virtual_key;
    if (!named.text.empty()) stroke.text = std::string(named.text);
    found = true;
    break;
  }
  if (!found) {
    if (const auto number = function_key_number(lower)) {
      stroke.key = "F" + std::to_string(*number);
      stroke.code = stroke.key;
      // Virtual key codes for function keys run on from 112, so F1 gives 111 + 1 = 112 and F12
      // gives 123.
      stroke.virtual_key = 111 + *number;
      found = true;
    }
  }
  if (!found) {
    // Counting code points instead of bytes lets one accented letter or symbol pass as a single
    // character. Outside ASCII letters and digits, code stays empty and virtual_key 0, and the
    // character travels in key and text.
    const auto points = base::code_points(key_part);
    if (points.size() == 1) {
      char32_t c = points.front().value;
      if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
        // Code and virtual key name the physical key, so "a" and "A" both give KeyA and 65; only
        // key and text keep the case.
        const char upper = static_cast<char>(c >= U'a' ? c - U'a' + U'A' : c);
        stroke.code = std::string("Key") + upper;
        stroke.virtual_key = upper;
        // Shift+a has to type "A". The reverse is not done: a plain "A" types a capital without
        // the Shift bit being added.
        if (c >= U'a' && (stroke.modifiers & kShift)) c = static_cast<char32_t>(upper);
      } else if (c >= U'0' && c <= U'9') {
        stroke.code = std::string("Digit") + static_cast<char>(c);
        stroke.virtual_key = static_cast<int>(c);
      }
      std::string character;
      base::append_utf8(character, c);
      stroke.key = character;
      stroke.text = character;
      found = true;
    }
  }
  if (!found) {
    return std::unexpected(key_error(std::string(key_part) +
                                     " is not a key ZOLTMIRVA knows. Use Enter, Tab, Escape, Backspace, Delete, Home, "
                                     "End, PageUp, PageDown, the arrows, F1 to F12, Space or one character."));
  }
  // Shift is left out of this mask because Shift+a still types. With the others the text goes,
  // also for Enter, so Control+Enter is sent without its carriage return.
  if (stroke.modifiers & (kAlt | kControl | kMeta)) stroke.text.reset();
  return stroke;
}

// What the page says of its focused field, as far as the secret-field rule needs it.
constexpr std::string_view kFocusedFieldProbe = R"JS((function () {
  var a = document.activeElement;
  for (var i = 0; a && i < 64; i++) {
    if (a.shadowRoot && a.shadowRoot.activeElement) { a = a.shadowRoot.activeElement; continue; }
    if (a.tagName === 'IFRAME') {
      var inner = null;
      try { inner = a.contentDocument && a.contentDocument.activeElement; } catch (e) { inner = null; }
      if (inner && inner !== a.contentDocument.body) { a = inner; continue; }
    }
    break;
  }
  if (!a || a === document.body || a === document.documentElement) return null;
  var known = __zolt.ids.get(a);
  return {number: known === undefined ? 0 : known, tagName: a.tagName,
          type: a.getAttribute('type'), autocomplete: a.getAttribute('autocomplete')};
})())JS";

}  // namespace

// Runs the probe in the page, copies the tag, type and autocomplete it reports into an
// ElementInfo, and lets refuse_secret_field decide. Callers must tell three outcomes apart: an
// error when the page could not answer, a sentence when the field is refused, and an empty
// optional when typing may go on.
Result<std::optional<std::string>> refuse_text_into_focused_secret(const std::string& pane) {
  // The probe's own text would only clutter the sentence: a failure says what it means for the key.
  const auto not_told = [] {
    return std::unexpected(page_error("The page did not say which field has the focus, so the key was not pressed."));
  };
  const auto probed =
      page_command(pane, "Runtime.evaluate", Json{{"expression", kFocusedFieldProbe}, {"returnByValue", true}});
  if (!probed) {
    // A timeout keeps its own error; other failures get the sentence about the focus.
    if (probed.error().text() == kPageTimedOut) return std::unexpected(probed.error());
    return not_told();
  }
  const Json& answer = *probed;
  if (!answer.is_object() || answer.contains("exceptionDetails")) return not_told();
  const Json* result = answer.contains("result") ? &answer["result"] : nullptr;
  if (!result || !result->is_object() || !result->contains("value")) return std::optional<std::string>();
  const Json& field = (*result)["value"];
  // The probe returns null when nothing, or only the body or root element, has the focus, so there
  // is no field to refuse.
  if (!field.is_object()) return std::optional<std::string>();
  ElementInfo element;
  if (field.contains("tagName") && field["tagName"].is_string()) element.tag_name = field["tagName"];
  for (const char* name : {"type", "autocomplete"}) {
    // A missing attribute comes back as null and is left out, not stored as an empty text.
    if (field.contains(name) && field[name].is_string()) element.attributes[name] = field[name];
  }
  // The probe sends 0 for an element the page has no number for; such an element keeps the general
  // label.
  if (field.contains("number") && field["number"].is_number_unsigned() && field["number"] > 0) {
    element.number = field["number"].get<std::uint64_t>();
  }
  // Labels cost a page command; only a refusal needs one.
  element.label = "The focused field";
  auto refusal = refuse_secret_field(element);
  if (!refusal) return std::optional<std::string>();
  if (element.number > 0) {
    element.label = describe_element(pane, element.number, element.tag_name);
    // The first sentence was made with the general label, so the rule is run again to build it
    // with the real one.
    refusal = refuse_secret_field(element);
  }
  return refusal;
}

Result<KeyRecords> key_events(std::string_view description) {
  const KeyStroke stroke = TRY(parse_stroke(description));
  KeyRecords records;
  records.press = Json{{"type", stroke.text ? "keyDown" : "rawKeyDown"},
                       {"modifiers", stroke.modifiers},
                       {"key", stroke.key},
                       {"code", stroke.code},
                       {"windowsVirtualKeyCode", stroke.virtual_key},
                       {"nativeVirtualKeyCode", stroke.virtual_key}};
  if (stroke.text) {
    records.press["text"] = *stroke.text;
    records.press["unmodifiedText"] = *stroke.text;
  }
  // Control alone with the letter a selects everything, as the browser's own shortcut does.
  if (stroke.modifiers == kControl && ascii_lower_key(stroke.key) == "a") {
    // The test above compares the whole modifier set, so Control+Shift+A, with 10 instead of 2,
    // does not get this command. Lower-casing the key lets both Control+a and Control+A match.
    records.press["commands"] = Json::array({"selectAll"});
  }
  // The release repeats the key's identity but carries neither text nor commands, since those
  // belong to the press.
  records.release = Json{{"type", "keyUp"},
                         {"modifiers", stroke.modifiers},
                         {"key", stroke.key},
                         {"code", stroke.code},
                         {"windowsVirtualKeyCode", stroke.virtual_key},
                         {"nativeVirtualKeyCode", stroke.virtual_key}};
  return records;
}

bool types_text(const KeyRecords& records) {
  const auto found = records.press.find("text");
  if (found == records.press.end() || !found->is_string()) return false;
  const auto text = found->get<std::string>();
  const auto points = base::code_points(text);
  // Judges by the first code point. Enter's carriage return is a control character, so Enter
  // counts as typing nothing and press_key sends it without asking about the focus.
  return !points.empty() && !base::is_control_character(points.front().value);
}

// The order matters: a bad description fails before the page is contacted, and the focus check
// comes before the press because a sent character cannot be taken back.
Result<void> press_key(const std::string& pane, std::string_view description) {
  const KeyRecords records = TRY(key_events(description));
  if (types_text(records)) {
    const auto refusal = TRY(refuse_text_into_focused_secret(pane));
    if (refusal) return std::unexpected(page_error(*refusal));
  }
  TRY(page_command(pane, "Input.dispatchKeyEvent", records.press));
  // Reached only when the press succeeded, as TRY returns its error first.
  TRY(page_command(pane, "Input.dispatchKeyEvent", records.release));
  return {};
}

}  // namespace zolt::agent_browser
