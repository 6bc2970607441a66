// Key presses for agents: a key description ("Enter", "ArrowDown", "a", "Control+A") parsed into the
// two DevTools key records of one stroke and sent to the pane, with text keys refused into a focused
// password, payment or one-time-code field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace zolt::agent_browser {

// The parameters of "Input.dispatchKeyEvent" for the press and for the release of one stroke.
struct KeyRecords {
  Json press;
  Json release;
};

// Parses the description without touching any page; the error text is the agent's sentence.
Result<KeyRecords> key_events(std::string_view description);

// True when the press types printable text (a character or Space; Enter's carriage return and keys
// held with Alt, Control or Meta type none).
bool types_text(const KeyRecords& records);

// Asks the page which element has the focus (through open shadow roots and same-origin frames) and
// answers the secret-field refusal when it is a password, payment or one-time-code field, else nothing.
// A page that cannot say fails, so that nothing is typed blind.
Result<std::optional<std::string>> refuse_text_into_focused_secret(const std::string& pane);

// Parses, then sends the press and the release in turn through page_command. A stroke that types text
// while the page's focus is in a password, payment or one-time-code field is refused with the same
// sentence browser_type gives, and nothing is sent.
Result<void> press_key(const std::string& pane, std::string_view description);

}  // namespace zolt::agent_browser
