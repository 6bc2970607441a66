/*
 * Turns one git status run into a GitStatus and renders that as JSON. read_git_status finds the
 * top level, runs git there and hands the output to parse_status_output, which walks the
 * NUL-terminated records in order. Records starting with "# " go to read_header and fill the
 * branch fields; changed, unmerged and untracked records each become a StatusFile, with paths made
 * absolute by repo_path_text. The parser only adds to the status it is given, so callers start
 * from a fresh one.
 */
#include "git/status.h"

#include "base/unicode.h"
#include "git/detail/text.h"
#include "git/queries.h"
#include "git/runner.h"

namespace zolt::git {

namespace {

// The text after the `count`-th blank of `record`, or none when it has fewer blanks.
std::optional<std::string_view> after_blanks(std::string_view record, int count) {
  // Later blanks stay in the result, so a path with spaces comes out whole: for "1 M. N..." a
  // count of 1 gives the text from "M." on.
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    at = record.find(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  return record.substr(at);
}

// Takes a header without its "# ". A key not handled here is ignored, and a header git leaves out
// keeps the field's default, such as no upstream and counts of 0.
void read_header(std::string_view header, GitStatus& status) {
  const std::size_t blank = header.find(' ');
  const std::string_view key = header.substr(0, blank);
  const std::string_view value = blank == std::string_view::npos ? std::string_view() : header.substr(blank + 1);
  if (key == "branch.oid") {
    // Before the first commit git writes "(initial)" in place of a commit id.
    status.headOid = value == "(initial)" ? std::nullopt : std::optional<std::string>(std::string(value));
  } else if (key == "branch.head") {
    if (value == "(detached)") {
      status.detached = true;
    } else {
      status.branch = std::string(value);
    }
  } else if (key == "branch.upstream") {
    status.upstream = std::string(value);
  } else if (key == "branch.ab") {
    // For "+2 -1" the first piece sets ahead to 2 and the second sets behind to 1; the sign
    // decides, not the position.
    std::string_view rest = value;
    while (true) {
      const std::size_t cut = rest.find(' ');
      const std::string_view piece = rest.substr(0, cut);
      if (piece.starts_with('+')) status.ahead = detail::parse_u32_or_zero(piece.substr(1));
      if (piece.starts_with('-')) status.behind = detail::parse_u32_or_zero(piece.substr(1));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
}

}  // namespace

std::string repo_path_text(std::string_view root, std::string_view relative) {
  if (relative.starts_with('/')) return base::lossy_utf8(relative);
  std::string joined(root);
  if (!relative.empty()) {
    // A root of "/" already ends in a slash, so "/" and "a" give "/a", not "//a".
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined.append(relative);
  }
  return base::lossy_utf8(joined);
}

void parse_status_output(std::string_view output, std::string_view root, GitStatus& status) {
  std::size_t pos = 0;
  // Shares its position with the loop below, so whoever calls it consumes the record. A last
  // record without a closing NUL is still returned, and pos may then end one past the size, which
  // the loop condition allows for.
  auto next_record = [&]() -> std::optional<std::string_view> {
    while (pos < output.size()) {
      const std::size_t end = std::min(output.find('\0', pos), output.size());
      const std::string_view record = output.substr(pos, end - pos);
      pos = end + 1;
      if (!record.empty()) return record;
    }
    return std::nullopt;
  };
  while (const auto found = next_record()) {
    const std::string_view record = *found;
    if (record.starts_with("# ")) {
      read_header(record.substr(2), status);
      continue;
    }
    const char kind = record.front();
    if (kind == '?') {
      StatusFile file;
      file.path = repo_path_text(root, record.size() > 2 ? record.substr(2) : std::string_view());
      file.index = '.';
      file.worktree = '?';
      file.untracked = true;
      status.files.push_back(std::move(file));
      continue;
    }
    // The number of blanks before the path: an ordinary change has eight fields ahead of it, a
    // rename or copy one more for its score, and an unmerged file ten. Other kinds are skipped.
    const int path_field = kind == '1' ? 8 : kind == '2' ? 9 : kind == 'u' ? 10 : -1;
    if (path_field < 0) continue;
    const auto path = after_blanks(record, path_field);
    if (!path) continue;
    StatusFile file;
    const std::string_view letters = after_blanks(record, 1).value_or("").substr(0, 2);
    // Cutting at a blank keeps a one-letter field from taking the separator as its second letter;
    // a missing letter becomes '.'.
    const std::string_view xy = letters.find(' ') == std::string_view::npos ? letters : letters.substr(0, letters.find(' '));
    file.index = xy.size() > 0 ? xy[0] : '.';
    file.worktree = xy.size() > 1 ? xy[1] : '.';
    file.conflicted = kind == 'u';
    file.path = repo_path_text(root, *path);
    if (kind == '2') {
      // With -z the old path is a record of its own right after the new one. It must be taken
      // here, or the loop would read it as another status record.
      if (const auto from = next_record()) file.origPath = repo_path_text(root, *from);
    }
    status.files.push_back(std::move(file));
  }
}

Result<GitStatus> read_git_status(const std::string& folder) {
  GitStatus status;
  const auto top = TRY(git_toplevel(folder));
  if (!top) return status;
  const std::string output =
      TRY(git_output(*top, {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"}));
  status.repoRoot = base::lossy_utf8(*top);
  parse_status_output(output, *top, status);
  return status;
}

Json status_entries_json(const std::vector<StatusFile>& files) {
  Json array = Json::array();
  for (const auto& file : files) {
    Json entry = Json::object();
    entry["path"] = file.path;
    entry["origPath"] = file.origPath ? Json(*file.origPath) : Json();
    entry["index"] = std::string(1, file.index);
    entry["worktree"] = std::string(1, file.worktree);
    entry["untracked"] = file.untracked;
    entry["conflicted"] = file.conflicted;
    array.push_back(std::move(entry));
  }
  return array;
}

Json git_status_json(const GitStatus& status) {
  Json object = Json::object();
  object["repoRoot"] = optional_json(status.repoRoot);
  object["branch"] = optional_json(status.branch);
  object["detached"] = status.detached;
  object["headOid"] = optional_json(status.headOid);
  object["upstream"] = optional_json(status.upstream);
  object["ahead"] = status.ahead;
  object["behind"] = status.behind;
  object["files"] = status_entries_json(status.files);
  return object;
}

}  // namespace zolt::git
