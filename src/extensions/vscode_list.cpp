/*
 * Opens the extensions folder beneath a home folder and collects id and version pairs from
 * extensions.json, or from the folder names when that file yields no array. Both readers work from
 * the one directory descriptor, which the second takes over. The pairs are then sorted by lowered
 * id and reduced to one per id. A folder that cannot be opened gives an empty list, not an error.
 */
#include "extensions/vscode_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/json.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "extensions/extension_id.h"

namespace zolt::extensions {

namespace {

// Another program's files: read without following a link at the last step, capped in size and count.
constexpr std::uint64_t kListFileCap = 8 * 1024 * 1024;
constexpr std::size_t kFolderEntryCap = 20'000;

// g_utf8_strdown needs valid UTF-8, hence the lossy conversion first; its result belongs to GLib's
// allocator and goes back through g_free.
std::string lowered(std::string_view text) {
  const std::string valid = base::lossy_utf8(text);
  gchar* out = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string result(out);
  g_free(out);
  return result;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Nothing means "try the folder names"; an empty array is an answer and stops there.
std::optional<std::vector<VscodeExtension>> from_list_file(int dir_fd) {
  auto text = base::read_untrusted_file(dir_fd, "extensions.json", kListFileCap);
  if (!text) return std::nullopt;
  // The false turns exceptions off: bad text gives a discarded value, which is not an array
  // either.
  Json list = Json::parse(*text, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  std::vector<VscodeExtension> out;
  const Json::json_pointer id_at("/identifier/id");
  for (const auto& element : list) {
    if (!element.is_object() || !element.contains(id_at) || !element.at(id_at).is_string()) continue;
    const auto version = element.find("version");
    out.push_back({element.at(id_at).get<std::string>(),
                   version != element.end() && version->is_string() ? version->get<std::string>() : ""});
  }
  return out;
}

std::vector<VscodeExtension> from_folder_names(base::UniqueFd dir) {
  std::vector<VscodeExtension> out;
  DIR* listing = ::fdopendir(dir.get());
  if (!listing) return out;
  // fdopendir owns the descriptor only once it has succeeded; from here closedir closes it.
  dir.release();
  std::size_t seen = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (++seen > kFolderEntryCap) break;
    const std::string name = base::lossy_utf8(entry->d_name);
    // The last dash splits, since an id may hold dashes itself: "a.b-c-1.2.0" gives "a.b-c" and
    // "1.2.0".
    const std::size_t dash = name.rfind('-');
    if (dash == std::string::npos) continue;
    std::string id = name.substr(0, dash);
    std::string version = name.substr(dash + 1);
    if (!extension_id_split(id)) continue;
    if (version.empty() || version.front() < '0' || version.front() > '9') continue;
    out.push_back({std::move(id), std::move(version)});
  }
  ::closedir(listing);
  return out;
}

}  // namespace

std::optional<std::string> vscode_home_from_environment() {
  for (const char* name : {"ZOLT_VSCODE_HOME", "USERPROFILE", "HOME"}) {
    if (const char* value = std::getenv(name)) return std::string(value);
  }
  return std::nullopt;
}

std::vector<VscodeExtension> vscode_installed_extensions(const std::string& home) {
  // An empty home leaves a path relative to the working folder, not one at the root.
  const std::string folder = (home.empty() ? std::string() : home + "/") + ".vscode/extensions";
  base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return {};
  auto pairs = from_list_file(dir.get());
  std::vector<VscodeExtension> out = pairs ? std::move(*pairs) : from_folder_names(std::move(dir));
  std::vector<std::pair<std::string, VscodeExtension>> keyed;
  keyed.reserve(out.size());
  for (auto& pair : out) keyed.emplace_back(lowered(pair.id), std::move(pair));
  // Stable, so that among equal keys the first seen stays in front and is the one kept below.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [key, pair] : keyed) {
    // Looking only at the last kept pair relies on the sort having brought equal ids together.
    if (!out.empty() && equal_ignoring_ascii_case(out.back().id, pair.id)) continue;
    out.push_back(std::move(pair));
  }
  return out;
}

}  // namespace zolt::extensions
