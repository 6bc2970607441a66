/*
 * Replaces the matches of a search in a list of files and reports what changed and what failed.
 * All paths are confined to the roots and the query is compiled before the first file is opened,
 * so an error there ends the call with nothing written. After that each file is read, rewritten in
 * memory line by line and written back, and an error is recorded for that file while the loop goes
 * on. For a regex query, the "$" references in the replacement are filled from each match's
 * groups.
 */
#include "search/replace.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "base/root_dir.h"
#include "base/unicode.h"
#include "workspace/confined_path.h"
#include "workspace/path_confinement.h"
#include "workspace/text_file.h"
#include "workspace/text_write.h"

namespace zolt::search {

namespace {

bool is_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The text of the group `reference` names (a number or a name); empty when there is no such group
// or it took no part in the match.
std::string_view group_text(std::string_view reference, const base::Regex& regex, std::string_view subject,
                            const base::RegexMatch& match) {
  std::optional<std::uint32_t> number;
  // A reference made only of digits is a group number; anything else is looked up as a group name.
  if (!reference.empty() && std::all_of(reference.begin(), reference.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t value = 0;
    for (const char c : reference) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Further digits could only make the number larger, so stopping here keeps a very long one
      // from overflowing.
      if (value > match.groups.size()) break;
    }
    if (value < match.groups.size()) number = static_cast<std::uint32_t>(value);
  } else {
    number = regex.group_number(std::string(reference));
  }
  if (!number || *number >= match.groups.size()) return {};
  const auto [start, end] = match.groups[*number];
  // A group that took no part in the match has npos as its start, and substr would throw on it.
  if (start == std::string_view::npos) return {};
  return subject.substr(start, end - start);
}

}  // namespace

// Scans the replacement once from left to right. Group text goes straight to the output and is not
// scanned again, so a "$1" inside the matched text stays literal.
void expand_replacement(std::string_view replacement, const base::Regex& regex, std::string_view subject,
                        const base::RegexMatch& match, std::string& out) {
  std::size_t i = 0;
  while (i < replacement.size()) {
    const std::size_t dollar = replacement.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(replacement.substr(i));
      return;
    }
    out.append(replacement.substr(i, dollar - i));
    i = dollar + 1;
    // "$$5" comes out as "$5": the second dollar is consumed here and cannot start a reference.
    if (i < replacement.size() && replacement[i] == '$') {
      out += '$';
      ++i;
      continue;
    }
    if (i < replacement.size() && replacement[i] == '{') {
      const std::size_t close = replacement.find('}', i + 1);
      if (close == std::string_view::npos) {
        out += '$';  // "${" without a closing brace stays as it is
        // The position still points at the brace, so the rest is scanned as usual and a later "$1"
        // is still expanded.
        continue;
      }
      out.append(group_text(replacement.substr(i + 1, close - i - 1), regex, subject, match));
      i = close + 1;
      continue;
    }
    // Takes the longest run of name characters, so "$1_x" asks for a group named "1_x"; "${1}_x"
    // is the way to put "_x" after group 1.
    std::size_t end = i;
    while (end < replacement.size() && is_name_char(replacement[end])) ++end;
    // A dollar at the end, or before a character that cannot be in a name, is kept as text.
    if (end == i) {
      out += '$';
      continue;
    }
    out.append(group_text(replacement.substr(i, end - i), regex, subject, match));
    i = end;
  }
}

// Matches line by line, so a match cannot span two lines, and each line gets its own terminator
// back, even in a text that mixes "\n" and "\r\n".
Result<ReplacedText> replace_in_text(const SearchPattern& pattern, std::string_view text, std::string_view replacement,
                                     bool expand_groups) {
  ReplacedText result;
  result.text.reserve(text.size());
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    const std::size_t feed = text.find('\n', line_start);
    const std::size_t line_end = feed == std::string_view::npos ? text.size() : feed + 1;
    std::string_view content = text.substr(line_start, line_end - line_start);
    std::string_view terminator;
    // Tested before the plain line feed, or the carriage return would stay in the content and "$"
    // could not match before it. A carriage return without a line feed remains content.
    if (content.ends_with("\r\n")) {
      terminator = content.substr(content.size() - 2);
    } else if (content.ends_with('\n')) {
      terminator = content.substr(content.size() - 1);
    }
    content.remove_suffix(terminator.size());
    // Everything before copied is already in the result, while pos is where the next search
    // starts. They differ after an empty match, which moves only pos, so the characters passed
    // over are still copied later.
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (pos <= content.size()) {
      auto found = TRY(pattern.regex.find_span(content, pos, true));
      if (!found) break;
      if (found->end == found->start) {
        if (found->end >= content.size()) break;
        // Steps over a whole UTF-8 character, and by at least one byte so that the loop always
        // advances.
        pos = found->end + std::max<std::size_t>(1, base::utf8_sequence_length(content, found->end));
        continue;
      }
      result.text.append(content.substr(copied, found->start - copied));
      bool expanded = false;
      if (expand_groups) {
        // The groups are found again from the match's start, so assertions still see the whole line.
        auto groups = TRY(pattern.regex.find(content, found->start));
        // If the second search does not find a match at the same start, the replacement goes in
        // unexpanded.
        if (groups && groups->start() == found->start) {
          expand_replacement(replacement, pattern.regex, content, *groups, result.text);
          expanded = true;
        }
      }
      if (!expanded) result.text.append(replacement);
      ++result.count;
      copied = found->end;
      pos = found->end;
    }
    // Copies what follows the last match, or the whole line when nothing matched.
    result.text.append(content.substr(copied));
    result.text.append(terminator);
    line_start = line_end;
  }
  return result;
}

Json ReplaceSummary::to_json() const {
  Json failures = Json::array();
  for (const auto& [path, message] : failed) failures.push_back(Json::array({path, message}));
  return Json{{"filesChanged", files_changed}, {"replacements", replacements}, {"failed", std::move(failures)}};
}

namespace {

// The folder holding a confined file, opened beneath its root, and the file's name.
Result<base::DirEntryRef> open_folder_of(const workspace::ConfinedPath& where) {
  // An empty relative path is the root itself, which has no file name to open.
  if (where.relative.empty()) return std::unexpected(AppError::invalid_input("is a folder: " + base::lossy_utf8(where.path)));
  const auto root = TRY(base::RootDir::open(where.root));
  return root.parent_of(where.relative);
}

Result<workspace::TextFile> read_entry(int dir_fd, const std::string& name, const std::string& path) {
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, and O_NONBLOCK keeps a FIFO
  // without a writer from blocking the call.
  base::UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_error_for_path(errno, path));
  return workspace::read_text_fd(fd.get(), path);
}

}  // namespace

Result<ReplaceSummary> replace_in_files(const std::vector<std::string>& roots, const SearchQuery& query,
                                        std::string_view replacement, const std::vector<std::string>& paths) {
  std::vector<workspace::ConfinedPath> resolved;
  resolved.reserve(paths.size());
  for (const auto& path : paths) resolved.push_back(TRY(workspace::confine_path(roots, path)));
  const SearchPattern pattern = TRY(build_search_regex(query));

  ReplaceSummary summary;
  // A file named twice (or under two names that resolve alike) is replaced once: a second pass
  // would replace inside the text the first pass wrote.
  std::unordered_set<std::string> done;
  for (const auto& where : resolved) {
    const std::string& path = where.path;
    if (!done.insert(path).second) continue;
    const auto fail = [&](const AppError& error) { summary.failed.emplace_back(base::lossy_utf8(path), app_error_message(error)); };
    // The file is read and written back through one descriptor of its folder, opened beneath the
    // root, so neither step can be sent outside by a folder swapped for a link meanwhile.
    auto folder = open_folder_of(where);
    if (!folder) {
      fail(folder.error());
      continue;
    }
    auto loaded = read_entry(folder->dir.get(), folder->name, path);
    if (!loaded) {
      fail(loaded.error());
      continue;
    }
    // For a plain search the replacement is inserted as typed, so "$1" stays "$1".
    auto replaced = replace_in_text(pattern, loaded->content, replacement, query.is_regex);
    if (!replaced) {
      fail(replaced.error());
      continue;
    }
    // A file without matches is not rewritten and appears nowhere in the summary.
    if (replaced->count == 0) continue;
    auto written = workspace::write_text_file_at(folder->dir.get(), folder->name, path, replaced->text,
                                                 loaded->encoding, loaded->modified);
    if (!written) {
      fail(written.error());
      continue;
    }
    // Counted only after the write succeeded. Files written earlier stay changed when a later one
    // fails.
    ++summary.files_changed;
    summary.replacements += replaced->count;
  }
  return summary;
}

}  // namespace zolt::search
