/*
 * Carries DevTools-style commands to a Browser pane, waits for the answer and turns failures into
 * sentences for the agent. page_command is the common route: it sends screenshots to
 * browser_capture and other methods to devtools_call, and passes an error of either through
 * page_error_text. Around an action the order matters: page_log_mark is taken first, and its
 * generation then goes to wait_after_action, which compares it with the pane's current count to
 * notice a navigation. References typed by the agent become positive numbers in parse_ref.
 */
#include "agent_browser/page_commands.h"

#include <charconv>
#include <cstdio>
#include <thread>

#include "base/code_points.h"
#include "browser/devtools_layer.h"
#include "browser/gui_call.h"
#include "browser/page_log_store.h"
#include "browser/page_picture.h"
#include "browser/pane_status.h"

namespace zolt::agent_browser {

namespace {

constexpr std::size_t kParamsShown = 300;

// The first `count` characters (never a split character) of UTF-8 text.
std::string_view first_param_characters(std::string_view text, std::size_t count) {
  // Continuation bytes (10xxxxxx) are not counted, so the cut falls just before the lead byte of
  // the character after the last one kept. With count 2, "aéb" is the bytes a, C3, A9, b: the scan
  // stops at index 3 and returns "aé".
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// The text between double quotes, with quotes, backslashes and control characters escaped.
std::string quoted_for_error(std::string_view text) {
  std::string out = "\"";
  for (const auto& point : base::code_points(text)) {
    const char32_t c = point.value;
    if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (base::is_control_character(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out += point.bytes;
    }
  }
  out += '"';
  return out;
}

// Accepts one optional sign and then ASCII digits only. An empty text, a lone sign, a second sign
// or a value outside 64 bits gives nothing. The sign is taken off by hand because from_chars does
// not accept a leading '+'.
std::optional<std::int64_t> parse_signed(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed as the negative magnitude first so that the smallest value fits too.
  std::string text = negative ? "-" + std::string(digits) : std::string(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// WebKit puts the script's place before an exception's message ("user-script:9:439:119: Error: ..."); the
// agent reads the message alone, and keeps the kind of any other error ("TypeError: ...").
std::string_view without_script_place(std::string_view error) {
  if (!error.starts_with("user-script:")) return error;
  // For "user-script:9:439:119: Error: no box" the scan passes "9:439:119:" and stops at the
  // blank, then "Error: " is dropped, leaving "no box". "TypeError: no box" would stay whole, and
  // a text without a blank after the place is returned unchanged.
  std::size_t at = std::string_view("user-script:").size();
  while (at < error.size() && ((error[at] >= '0' && error[at] <= '9') || error[at] == ':')) ++at;
  if (at >= error.size() || error[at] != ' ') return error;
  std::string_view rest = error.substr(at + 1);
  if (rest.starts_with("Error: ")) rest.remove_prefix(7);
  return rest;
}

}  // namespace

AppError page_error(std::string text) {
  return AppError::internal(std::move(text));
}

std::string page_error_text(std::string_view error, std::string_view method, std::string_view params_json) {
  // The time-out is recognised by this wording alone, so the texts of the lower layers must keep
  // it. The method and parameters are left out of that answer.
  if (error.find("did not answer in time") != std::string_view::npos) return std::string(kPageTimedOut);
  std::string out(without_script_place(error));
  out += " (DevTools ";
  out += method;
  out += ' ';
  out += first_param_characters(params_json, kParamsShown);
  out += ')';
  return out;
}

Result<Json> page_command(const std::string& pane, std::string_view method, Json params) {
  // Written out before the call so that the error text can quote the parameters as they were
  // given.
  const std::string params_json = params.dump();
  browser::GuiAnswer<Json> answer;
  if (method == "Page.captureScreenshot") {
    // A missing format, any value other than "png" or parameters that are no object all lead to
    // JPEG. The other screenshot parameters are not passed on.
    const bool png = params.is_object() && params.contains("format") && params["format"] == "png";
    auto picture = browser::browser_capture(pane, png ? browser::PictureMode::CssPng : browser::PictureMode::CssJpeg,
                                            kPageCommandSeconds);
    if (picture) {
      answer = Json{{"data", std::move(*picture)}};
    } else {
      answer = std::unexpected(picture.error());
    }
  } else {
    answer = browser::devtools_call(pane, std::string(method), params, kPageCommandSeconds);
  }
  if (!answer) return std::unexpected(page_error(page_error_text(answer.error(), method, params_json)));
  return std::move(*answer);
}

bool pane_alive(const std::string& pane) {
  // Two things can make this false: the call itself failed, or it answered that the pane has no
  // page. The lambda holds its own copy of the id, so it does not depend on the caller's string.
  const auto answer = browser::main_thread_call_now<bool>(
      kPaneCheckSeconds, [pane]() -> browser::GuiAnswer<bool> { return browser::pane_has_page(pane); });
  return answer && *answer;
}

Result<void> pane_navigate(const std::string& pane, browser::PaneAction action, const std::optional<std::string>& url) {
  auto done = browser::browser_pane_go(pane, action, url);
  if (!done) return std::unexpected(page_error(done.error()));
  return {};
}

Result<std::string> require_pane(const std::optional<std::string>& pane) {
  // The missing id is ruled out before it is dereferenced. The answer holds for this moment only:
  // the pane can still close before the next command, which then reports its own error.
  if (!pane) return std::unexpected(page_error(std::string(kNoPaneYet)));
  if (!pane_alive(*pane)) return std::unexpected(page_error(std::string(kPaneClosed)));
  return *pane;
}

Result<PageMark> page_log_mark(const browser::PageLogStore* logs, const std::string& pane) {
  PageMark mark;
  mark.log_sequence = logs ? logs->sequence() : 0;
  const auto status = browser::pane_status_get(pane);
  if (!status) return std::unexpected(page_error(std::string(kPageClosed)));
  mark.generation = browser::pane_status_generation(*status);
  return mark;
}

std::optional<std::string> wait_after_action(const std::string& pane, std::uint64_t generation,
                                             const WaitTimes& times) {
  // Gives the action time to start a navigation before the count is compared. Without this pause a
  // load that begins slightly later would be missed.
  std::this_thread::sleep_for(times.first);
  const auto status = browser::pane_status_get(pane);
  // An unchanged count means no navigation began, so only the closing pause follows: 150 + 250 =
  // 400 ms with the defaults. A pane without a status takes the same way out and gets no note.
  if (!status || browser::pane_status_generation(*status) <= generation) {
    std::this_thread::sleep_for(times.last);
    return std::nullopt;
  }
  // The limit starts after the first pause, so a page that never settles costs about 150 + 30000 +
  // 250 ms by default.
  const auto deadline = std::chrono::steady_clock::now() + times.load_limit;
  bool loaded = false;
  for (;;) {
    // Checked before the deadline, so a load that has already finished counts even when the limit
    // is zero.
    if (browser::pane_loaded_since(*status, generation)) {
      loaded = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(times.poll);
  }
  std::this_thread::sleep_for(times.last);
  if (loaded) return std::nullopt;
  return std::string(kStillLoadingNote);
}

void enable_dom_overlay(const std::string& pane) {
  (void)page_command(pane, "DOM.enable", Json::object());
  (void)page_command(pane, "Overlay.enable", Json::object());
}

void release_elements(const std::string& pane) {
  (void)page_command(pane, "Runtime.releaseObjectGroup", Json{{"objectGroup", std::string(kAgentObjectGroup)}});
}

Result<std::uint64_t> parse_ref(std::string_view text) {
  const auto refused = [&] {
    return std::unexpected(page_error(quoted_for_error(text) + " is not a ref: use one from the snapshot, like e42."));
  };
  // The wrappers come off from the outside in: "[ref=e42]" becomes "ref=e42", then "e42", then
  // "42". Blanks are trimmed only around the whole text, so "[ e42 ]" is refused.
  std::string_view rest = base::trim_unicode_white_space(text);
  while (rest.starts_with('[')) rest.remove_prefix(1);
  while (rest.ends_with(']')) rest.remove_suffix(1);
  if (rest.starts_with("ref=")) rest.remove_prefix(4);
  if (rest.starts_with('e')) {
    rest.remove_prefix(1);
    if (rest.empty()) return refused();
  }
  const auto number = parse_signed(rest);
  // Zero and negative numbers are refused here, which also makes the cast to unsigned lossless.
  if (!number || *number <= 0) return refused();
  return static_cast<std::uint64_t>(*number);
}

}  // namespace zolt::agent_browser
