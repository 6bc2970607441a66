/*
 * Finds out whether Claude Code holds a conversation and parses the small pieces of text that its
 * transcripts carry. The search goes from the config folder to its project folders, puts the one
 * whose name matches the working folder's key in front, and scans the conversation's file in each
 * until one shows a turn. The scan works on raw bytes and stops at a fixed limit, so its cost per
 * file is bounded. The tag and timestamp readers need no file access and give nothing for text
 * that does not fit.
 */
#include "agents/transcript.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "agents/detail/text.h"
#include "agents/detection.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "base/uuid.h"

namespace zolt::agents {

namespace {

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only the compact JSON spelling matches, without a space after the colon. The match may lie
// anywhere in the line, since the line is not parsed.
bool line_qualifies(std::string_view line) {
  return line.find("\"type\":\"user\"") != std::string_view::npos ||
         line.find("\"type\":\"assistant\"") != std::string_view::npos;
}

// Reads the first 8 MiB of the file line by line; true at the first user or assistant line. Only a
// regular file is read (a planted FIFO or device would stall or flood the check); a long one is
// read only up to the limit, so its size is no reason to refuse it.
bool transcript_has_turn(const std::string& path) {
  auto opened = base::open_untrusted_file(AT_FDCWD, path, UINT64_MAX);
  if (!opened) return false;
  const base::UniqueFd fd = std::move(*opened);
  std::string line;
  char chunk[8192];
  std::uint64_t total = 0;
  while (total < kTranscriptReadLimit) {
    // The last request shrinks to what is left of the limit, so the total cannot pass it even
    // after short reads.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, kTranscriptReadLimit - total));
    const ssize_t got = ::read(fd.get(), chunk, want);
    if (got < 0 && errno == EINTR) continue;
    // End of file and a real read error both end the loop; what was gathered so far is still
    // tested below.
    if (got <= 0) break;
    total += static_cast<std::uint64_t>(got);
    std::string_view data(chunk, static_cast<std::size_t>(got));
    while (true) {
      const std::size_t newline = data.find('\n');
      if (newline == std::string_view::npos) {
        // The unfinished line is kept for the next chunk, so a marker split across two reads is
        // still found.
        line.append(data);
        break;
      }
      line.append(data.substr(0, newline));
      // A match is a raw substring test, so the bytes can be searched before any decoding.
      if (line_qualifies(line)) return true;
      line.clear();
      data.remove_prefix(newline + 1);
    }
  }
  // Tests a last line that has no newline, or one that the read limit cut short.
  return line_qualifies(line);
}

std::optional<std::int64_t> parse_field(std::string_view text) {
  // Like the standard integer parser: one optional sign, then digits.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // The number parser takes a minus sign itself, so without this check "+-5" would be read as
    // -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be used up: "1x" stops early and an empty field has no digits, so both
  // give nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date (the era method, months counted from March).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count as the end of the previous year, which puts the leap day last.
  // 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
  // - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and yoe 399, keeping yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The text between the first `open` and the next `close` (or a further `open`, or the end), trimmed.
std::optional<std::string_view> tagged(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t at = text.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + open.size());
  // A failed find gives npos, the largest value, so the minimum picks whichever tag exists, and
  // with neither the rest of the text is kept.
  rest = rest.substr(0, std::min(rest.find(close), rest.find(open)));
  return detail::trim(rest);
}

}  // namespace

std::optional<std::string> claude_config_dir() { return agent_config_folder("CLAUDE_CONFIG_DIR", ".claude"); }

std::string claude_project_key(std::string_view folder) {
  const std::string text = base::lossy_utf8(folder);
  std::string key;
  key.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // Stepping by decoded character rather than by byte makes a multi-byte letter one dash:
    // "/home/é1" becomes "-home--1".
    const auto decoded = detail::decode_at(text, pos);
    key += is_ascii_alnum(decoded.code) ? static_cast<char>(decoded.code) : '-';
    pos += decoded.length;
  }
  return key;
}

std::optional<std::vector<std::string>> claude_project_dirs(const std::string& projects_dir) {
  DIR* dir = ::opendir(projects_dir.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = projects_dir + "/" + std::string(name);
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not report the entry type, so it is looked up. lstat does not follow
    // links, so a symbolic link to a folder is left out here just as it is when the type is known.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info{};
      if (::lstat(path.c_str(), &info) != 0) continue;
      is_dir = S_ISDIR(info.st_mode);
    }
    if (is_dir) folders.push_back(path);
  }
  ::closedir(dir);
  return folders;
}

ConversationPresence claude_has_conversation(std::string_view agent_id, std::string_view working_folder,
                                             std::string_view conversation_id) {
  if (agent_id != "claude") return ConversationPresence::CannotTell;
  const auto config = claude_config_dir();
  if (!config) return ConversationPresence::CannotTell;
  // The id becomes part of a file name below, so one that is not in UUID form is answered before
  // any folder is listed.
  if (!detail::is_hyphenated_uuid(conversation_id)) return ConversationPresence::No;
  auto folders = claude_project_dirs(*config + "/projects");
  // A projects folder that cannot be listed counts as having no conversation; CannotTell is kept
  // for another agent or an unknown config folder.
  if (!folders) return ConversationPresence::No;
  const std::string key = claude_project_key(working_folder);
  // Only the order changes: matching folders come first, and both groups keep their listing order.
  // The other folders stay in the list, so a conversation stored under a different key is still
  // found.
  std::stable_partition(folders->begin(), folders->end(),
                        [&](const std::string& folder) { return equals_ignoring_ascii_case(base_name(folder), key); });
  const std::string file_name = std::string(conversation_id) + ".jsonl";
  for (const auto& folder : *folders) {
    if (transcript_has_turn(folder + "/" + file_name)) return ConversationPresence::Yes;
  }
  return ConversationPresence::No;
}

std::optional<std::string> fresh_conversation_id(const std::optional<std::string>& session_id_flag) {
  // Only the presence of the option matters here; its text is not used.
  if (!session_id_flag) return std::nullopt;
  return base::uuid_v4();
}

std::optional<std::string> slash_command_text(std::string_view text) {
  const auto name = tagged(text, "<command-name>", "</command-name>");
  if (!name) return std::nullopt;
  const auto args = tagged(text, "<command-args>", "</command-args>").value_or(std::string_view{});
  // Missing and blank arguments end up the same, so the name is returned without a trailing space.
  if (args.empty()) return std::string(*name);
  return std::string(*name) + " " + std::string(args);
}

std::optional<std::int64_t> parse_timestamp_ms(std::string_view t) {
  // The shortest accepted form, "2025-01-31T17:04:05Z", has exactly 20 characters; this check also
  // makes the fixed positions up to t[19] valid to read.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  const auto year = parse_field(t.substr(0, 4));
  const auto month = parse_field(t.substr(5, 2));
  const auto day = parse_field(t.substr(8, 2));
  const auto hour = parse_field(t.substr(11, 2));
  const auto minute = parse_field(t.substr(14, 2));
  const auto second = parse_field(t.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::int64_t millis = 0;
  std::string_view zone = t.substr(19);
  if (t[19] == '.') {
    // The fraction may have any number of digits; it is cut or zero-padded to three, so ".5" gives
    // 500 and ".1239" gives 123. The zone starts after all the digits, not just the three used.
    const std::string_view digits = leading_number(t.substr(20));
    std::string padded(digits.substr(0, 3));
    while (padded.size() < 3) padded += '0';
    millis = (padded[0] - '0') * 100 + (padded[1] - '0') * 10 + (padded[2] - '0');
    zone = t.substr(20 + digits.size());
  }
  if (zone != "Z" && zone != "+00:00") return std::nullopt;
  const std::int64_t days = days_from_civil(*year, *month, *day);
  // 1970-01-02T00:00:01.5Z has days 1, so the sum is 86400000 + 1000 + 500 = 86401500. Times
  // before 1970 come out negative and are refused.
  const std::int64_t result = ((days * 24 + *hour) * 60 + *minute) * 60 * 1000 + *second * 1000 + millis;
  if (result < 0) return std::nullopt;
  return result;
}

std::string_view leading_number(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return text.substr(0, end);
}

}  // namespace zolt::agents
