/*
 * Finds skill folders, reads the SKILL.md in each and turns it into a Skill record. collect_skills
 * goes through the user's folder, the plugins and the workspace in that order; all three end in
 * list_skill_folders_at, which opens the child folders and hands each descriptor to read_skill_at.
 * The Links value is passed down from the entry point and decides whether a linked folder or
 * SKILL.md is followed, while counting files never follows a link. A folder that cannot be read as
 * a skill is left out without an error.
 */
#include "plugins/skills.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/atomic_file.h"
#include "base/code_points.h"
#include "base/root_dir.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "plugins/plugin_listing.h"
#include "plugins/plugin_rules.h"

namespace zolt::plugins {

namespace {

// This limit and the next count characters, not bytes, because first_chars applies them.
constexpr std::size_t kDescriptionChars = 1024;
constexpr std::size_t kBodyChars = 20'000;
// Counting goes one past this, so a count of 1001 means "more than 1000".
constexpr std::uint64_t kFileCountStop = 1000;
constexpr std::size_t kFoldersPerRoot = 500;

struct SkillsCloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Whether links are followed below a skills folder: the user's own folders may link a skill in; what
// a repository holds may not reach outside it through one.
enum class Links { Follow, Refuse };

// O_NOFOLLOW covers only the last part of a path. That fits here, because opens made with Refuse
// name a single entry of a folder that is already open.
int no_follow(Links links) { return links == Links::Refuse ? O_NOFOLLOW : 0; }

// SKILL.md inside the open folder, opened without blocking and read only when it is a regular file
// within the cap.
std::optional<std::string> read_skill_file(int folder_fd, const std::string& path, Links links) {
  base::UniqueFd fd(::openat(folder_fd, "SKILL.md", O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | no_follow(links)));
  if (!fd) return std::nullopt;
  struct stat info{};
  // The checks look at the opened file, so giving the name to another file after the open does not
  // affect them.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > kSkillFileCap) return std::nullopt;
  // The cap is passed again because st_size is only the size at the moment of fstat, and the file
  // may grow before it is read.
  auto text = base::read_all(fd.get(), path, kSkillFileCap);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

base::UniqueFd open_folder_at(int parent_fd, const char* name, Links links) {
  return base::UniqueFd(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow(links)));
}

// The names in the open folder, read through a descriptor of its own so the caller's stays usable.
std::vector<std::string> names_in(int folder_fd) {
  std::vector<std::string> out;
  // closedir closes the descriptor it works on, so the stream gets a duplicate. Both share one
  // read position, so an opened folder can be listed once; listing it again needs a fresh open or
  // a rewind.
  const int copy = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return out;
  std::unique_ptr<DIR, SkillsCloseDir> dir(::fdopendir(copy));
  // A failed fdopendir has not taken the descriptor over, so it must be closed by hand.
  if (!dir) {
    ::close(copy);
    return out;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  return out;
}

std::string trimmed(std::string_view text) {
  return std::string(base::trim_unicode_white_space(text));
}

// The first `limit` characters of valid UTF-8 text, and whether anything was cut.
std::pair<std::string, bool> first_chars(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // The test comes before the step, so text of exactly `limit` characters comes back whole and
    // is not marked as cut.
    if (count == limit) return {std::string(text.substr(0, at)), true};
    const std::size_t length = base::utf8_sequence_length(text, at);
    // At least one byte is taken each time, so the loop ends even where no sequence length is
    // found.
    at += length == 0 ? 1 : length;
    ++count;
  }
  return {std::string(text), false};
}

// The name and description are unset when missing or empty. The body is the text after the closing
// line, or the whole text when the front matter is missing or never closed.
struct FrontMatter {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string body;
};

// A value gathered over several lines after ">" or "|". The separator is a space for the first and
// a line feed for the second.
struct OpenBlock {
  std::string key;
  std::string separator;
  std::vector<std::string> lines;
};

// Reads "key: value" lines between two "---" lines, which is only a small part of YAML: lines
// indented with a space are skipped unless they belong to a block value. The lines "---", "name:
// pdf", "---", "Text" give the name "pdf" and the body "Text".
FrontMatter parse_front_matter(std::string_view text) {
  const std::size_t first_end = text.find('\n');
  const std::string_view first_line = first_end == std::string_view::npos ? text : text.substr(0, first_end + 1);
  if (trimmed(first_line) != "---") return {std::nullopt, std::nullopt, std::string(text)};

  std::size_t consumed = first_line.size();
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<OpenBlock> block;
  bool closed = false;
  const auto close_block = [&] {
    if (!block) return;
    std::string joined;
    for (std::size_t i = 0; i < block->lines.size(); ++i) {
      if (i > 0) joined += block->separator;
      joined += block->lines[i];
    }
    pairs.emplace_back(block->key, trimmed(joined));
    block.reset();
  };
  std::size_t at = consumed;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, next - at);
    consumed = next;
    at = next;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // This comes before the block test, so even an indented "---" inside a block value ends the
    // front matter.
    if (trimmed(line) == "---") {
      closed = true;
      break;
    }
    if (block) {
      // Blank and indented lines belong to the block and lose their indentation: "description: >"
      // followed by "  Reads" and "  files" becomes "Reads files". The first other line ends the
      // block and is then read as a line of its own.
      if (line.empty() || line.front() == ' ' || line.front() == '\t' || trimmed(line).empty()) {
        block->lines.push_back(trimmed(line));
        continue;
      }
      close_block();
    }
    if (!line.empty() && line.front() == ' ') continue;
    // Only the first colon splits, so "description: Use when: asked" keeps "Use when: asked" as
    // its value.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = trimmed(line.substr(0, colon));
    std::string value = trimmed(line.substr(colon + 1));
    if (value == ">" || value == ">-") {
      block = OpenBlock{std::move(key), " ", {}};
      continue;
    }
    if (value == "|" || value == "|-") {
      block = OpenBlock{std::move(key), "\n", {}};
      continue;
    }
    // The size test keeps a lone quote from counting as its own closing one. Escapes between the
    // quotes stay as written.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    pairs.emplace_back(std::move(key), std::move(value));
  }
  // A block that runs up to the closing line or the end of the text has not been added to the
  // pairs yet.
  close_block();
  // Without a closing line the pairs are dropped and the opening "---" counts as ordinary text.
  if (!closed) return {std::nullopt, std::nullopt, std::string(text)};

  FrontMatter out;
  std::string_view body = text.substr(consumed);
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
  out.body = std::string(body);
  const auto first_value = [&](std::string_view key) -> std::optional<std::string> {
    for (const auto& [k, v] : pairs) {
      // The first pair with this key decides, even when its value is empty; a later one is not
      // looked at.
      if (k == key) return v.empty() ? std::nullopt : std::optional<std::string>(v);
    }
    return std::nullopt;
  };
  out.name = first_value("name");
  out.description = first_value("description");
  return out;
}

// The limit of 64 is in bytes, so a name written in three-byte characters can hold at most 21 of
// them.
bool is_skill_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const auto& point : base::code_points(name)) {
    if (base::is_unicode_white_space(point.value) || base::is_control_character(point.value)) return false;
  }
  return true;
}

// The open folders directly inside the open `root`, in byte order of their names, with links to
// folders included only when links are followed.
std::vector<std::pair<std::string, base::UniqueFd>> child_folders(int root_fd, Links links) {
  std::vector<std::string> names = names_in(root_fd);
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, base::UniqueFd>> out;
  for (auto& name : names) {
    // Plain files fail to open because of O_DIRECTORY and drop out here.
    base::UniqueFd folder = open_folder_at(root_fd, name.c_str(), links);
    if (folder) out.emplace_back(std::move(name), std::move(folder));
  }
  return out;
}

// Works through the tree with a stack of open folders instead of recursion. It starts from a
// duplicate so that the stack owns what it holds and the caller keeps its descriptor; a folder
// that failed to open is skipped when popped.
std::uint64_t count_files_at(int folder_fd) {
  std::vector<base::UniqueFd> pending;
  pending.emplace_back(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  std::uint64_t count = 0;
  while (!pending.empty()) {
    base::UniqueFd current = std::move(pending.back());
    pending.pop_back();
    if (!current) continue;
    for (const auto& name : names_in(current.get())) {
      struct stat info{};
      // The entry itself is examined, so a link is neither a regular file nor a folder here.
      // Refusing links in the open below covers a folder replaced by a link in between.
      if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(info.st_mode)) {
        if (++count > kFileCountStop) return count;
      } else if (S_ISDIR(info.st_mode)) {
        pending.push_back(open_folder_at(current.get(), name.c_str(), Links::Refuse));
      }
    }
  }
  return count;
}

std::optional<Skill> read_skill_at(int folder_fd, const std::string& folder, const std::string& source,
                                   const std::optional<std::string>& plugin_id, Links links) {
  const std::string file = folder + "/SKILL.md";
  auto content = read_skill_file(folder_fd, file, links);
  if (!content) return std::nullopt;
  // A byte order mark left in front of "---" would keep the first line from being recognised as
  // the start of front matter.
  std::string_view text = *content;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  FrontMatter front = parse_front_matter(text);

  const std::string folder_name = last_path_name(folder);
  if (folder_name.empty()) return std::nullopt;
  // Without a usable name in the front matter the folder's name is taken, and it has to pass the
  // same name check.
  std::string name = front.name ? *front.name : base::lossy_utf8(folder_name);
  if (!is_skill_name(name)) return std::nullopt;

  Skill skill;
  skill.name = std::move(name);
  auto [body, cut] = first_chars(front.body, kBodyChars);
  skill.body = std::move(body);
  skill.truncated = cut;
  const std::uint64_t count = count_files_at(folder_fd);
  // One is taken off for SKILL.md, and the zero test keeps the unsigned value from wrapping. As
  // counting stops at 1001, the result is at most 1000.
  skill.files = count == 0 ? 0 : count - 1;
  skill.description = front.description ? first_chars(*front.description, kDescriptionChars).first : "";
  skill.source = source;
  skill.plugin_id = plugin_id;
  skill.path = base::lossy_utf8(file);
  skill.dir = base::lossy_utf8(folder);
  return skill;
}

void list_skill_folders_at(int root_fd, const std::string& root, const std::string& source,
                           const std::optional<std::string>& plugin_id, Links links, std::vector<Skill>& out) {
  auto folders = child_folders(root_fd, links);
  // child_folders has already dropped what is not a folder, so loose files do not use up the 500.
  if (folders.size() > kFoldersPerRoot) folders.resize(kFoldersPerRoot);
  for (const auto& [name, fd] : folders) {
    if (auto skill = read_skill_at(fd.get(), root + "/" + name, source, plugin_id, links)) out.push_back(std::move(*skill));
  }
}

// The skills of a workspace: its .zoltmirva/skills opened beneath the root's descriptor and nothing
// below it reached through a link, so a checkout cannot list or read a file outside itself.
void list_workspace_skills(const std::string& workspace_root, std::vector<Skill>& out) {
  auto root = base::RootDir::open(workspace_root);
  if (!root) return;
  auto skills = root->open_beneath(".zoltmirva/skills", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!skills) return;
  list_skill_folders_at(skills->get(), root->full_path(".zoltmirva/skills"), "workspace", std::nullopt, Links::Refuse,
                        out);
}

}  // namespace

std::optional<Skill> read_skill(const std::string& folder, const std::string& source,
                                const std::optional<std::string>& plugin_id) {
  const base::UniqueFd fd = open_folder_at(AT_FDCWD, folder.c_str(), Links::Follow);
  if (!fd) return std::nullopt;
  return read_skill_at(fd.get(), folder, source, plugin_id, Links::Follow);
}

std::uint64_t count_skill_files(const std::string& folder) {
  const base::UniqueFd fd = open_folder_at(AT_FDCWD, folder.c_str(), Links::Follow);
  return fd ? count_files_at(fd.get()) : 0;
}

void list_skill_folders(const std::string& root, const std::string& source, const std::optional<std::string>& plugin_id,
                        std::vector<Skill>& out) {
  const base::UniqueFd fd = open_folder_at(AT_FDCWD, root.c_str(), Links::Follow);
  if (fd) list_skill_folders_at(fd.get(), root, source, plugin_id, Links::Follow, out);
}

std::vector<Skill> collect_skills(const std::string& skills_folder, const std::string& plugins_folder,
                                  const std::optional<std::string>& workspace_root) {
  std::vector<Skill> out;
  list_skill_folders(skills_folder, "user", std::nullopt, out);
  for (const auto& plugin : list_plugins(plugins_folder)) {
    if (!plugin.manifest) continue;
    // A plugin that names no skills folder is searched under "skills". One whose path
    // relative_path_parts turns down adds no skills, and the loop goes on with the next plugin.
    const std::string relative = plugin.manifest->contributes.skills.value_or("skills");
    const auto parts = relative_path_parts(relative);
    if (!parts) continue;
    std::string root = plugin.path;
    for (const auto& part : *parts) root += "/" + part;
    list_skill_folders(root, "plugin", plugin.manifest->id, out);
  }
  // Nothing is merged: skills of the same name from two sources both stay in the list, told apart
  // by source and plugin_id.
  if (workspace_root) list_workspace_skills(*workspace_root, out);
  return out;
}

// Every field goes out under its own name except plugin_id, which becomes "pluginId".
Json skill_to_json(const Skill& skill) {
  return Json{{"name", skill.name},     {"description", skill.description},
              {"source", skill.source}, {"pluginId", optional_json(skill.plugin_id)},
              {"path", skill.path},     {"dir", skill.dir},
              {"body", skill.body},     {"truncated", skill.truncated},
              {"files", skill.files}};
}

}  // namespace zolt::plugins
