// The pure halves of the rounds: the idle test and the correction message.
#include <fmt/format.h>

#include "base/code_points.h"
#include "composer/brindaxel_rounds.h"

namespace zolt::composer {

namespace {

constexpr std::size_t kTailBytes = 4096;

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// Length of the escape sequence at text[pos] (which is ESC), or 1 when it is a lone ESC. Covers the
// forms terminal programs print: CSI (colours, cursor moves), OSC and the other string sequences
// (titles, links) up to BEL or ST, and the two-byte escapes.
std::size_t escape_length(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i >= text.size()) return 1;
  const char kind = text[i];
  if (kind == '[') {
    ++i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
           static_cast<unsigned char>(text[i]) <= 0x3F) {
      ++i;  // parameters and intermediates
    }
    if (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x40 &&
        static_cast<unsigned char>(text[i]) <= 0x7E) {
      ++i;
    }
    return i - pos;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    ++i;
    while (i < text.size()) {
      if (text[i] == '\a') return i + 1 - pos;
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2 - pos;
      ++i;
    }
    return i - pos;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
         static_cast<unsigned char>(text[i]) <= 0x2F) {
    ++i;  // intermediates of an nF escape such as ESC ( B
  }
  if (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x30 && static_cast<unsigned char>(text[i]) <= 0x7E) {
    ++i;
  }
  return i - pos;
}

// The text without escape sequences and without control characters other than tab and line feed (a
// lone carriage return becomes a line feed, as a progress line would show it).
std::string strip_terminal_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0x1b) {
      i += escape_length(text, i);
      continue;
    }
    if (byte == '\r') {
      out.push_back('\n');
      ++i;
      continue;
    }
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
      ++i;
      continue;
    }
    // C1 controls arrive as the two bytes C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      i += 2;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

}  // namespace

bool agent_is_idle(const IdleInputs& in, const BrindoTimings& timings) {
  const bool no_input = !in.last_input_ms || since(in.now_ms, *in.last_input_ms) >= timings.no_input_ms;
  const bool no_output =
      !in.last_own_output_ms || since(in.now_ms, *in.last_own_output_ms) >= timings.quiet_output_ms;
  const bool reacted = in.last_own_output_ms && *in.last_own_output_ms > in.sent_ms + timings.reaction_margin_ms;
  return no_input && no_output && (since(in.now_ms, in.sent_ms) >= timings.unreacted_ms || reacted);
}

std::string correction_output_tail(std::string_view output) {
  // Stripped before it is cut, so that a sequence is never split and half of it left as text.
  const std::string clean = strip_terminal_controls(output);
  std::size_t start = clean.size() > kTailBytes ? clean.size() - kTailBytes : 0;
  while (start < clean.size() && (static_cast<unsigned char>(clean[start]) & 0xC0) == 0x80) ++start;
  return std::string(trim_end(std::string_view(clean).substr(start)));
}

namespace {

// The message around the quoted output: what failed, the quote under its heading, what to do.
std::string correction_message(const BrindoConfig& config, std::uint32_t round, const Verification& result,
                               std::string_view heading, std::string_view quoted) {
  const std::string_view command = base::trim_unicode_white_space(config.command);
  std::string outcome;
  if (result.timedOut) {
    outcome = fmt::format("did not finish within {} s", config.timeoutSecs);
  } else if (result.exitCode) {
    outcome = fmt::format("exited with code {}", *result.exitCode);
  } else {
    outcome = "could not be run";
  }
  return fmt::format(
      "[BRINDAXEL] Verification failed (correction round {} of {}): `{}` {} after {:.1f} s.\n"
      "{}\n"
      "```\n"
      "{}\n"
      "```\n"
      "Find the cause, fix it, run `{}` again, and report.",
      round, config.maxRounds, command, outcome, static_cast<double>(result.durationMs) / 1000.0, heading, quoted,
      command);
}

}  // namespace

std::string brindaxel_correction(const BrindoConfig& config, std::uint32_t round, const Verification& result) {
  return correction_message(config, round, result, "Last output:", correction_output_tail(result.output));
}

std::string brindaxel_short_correction(const BrindoConfig& config, std::uint32_t round, const Verification& result,
                                       std::string_view end_of_output, const std::optional<std::string>& output_file) {
  const std::string heading = output_file
                                  ? fmt::format("Last output (its end; all of it is in `{}`):", *output_file)
                                  : std::string("Last output (its end; the rest is left out):");
  return correction_message(config, round, result, heading, end_of_output);
}

}  // namespace zolt::composer
