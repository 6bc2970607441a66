/*
 * Walks the extensions folder through directory descriptors and pairs an id with a version for
 * each subfolder whose package.json parses. The manifest and the install marker are both read
 * relative to one open descriptor, so they come from the same folder.
 */
#include "extensions/installed_versions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/json.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"

namespace zolt::extensions {

namespace {

constexpr std::uint64_t kManifestCap = 8 * 1024 * 1024;

std::string string_or_empty(const Json& value, const char* name) {
  if (!value.is_object()) return "";
  const auto found = value.find(name);
  return found != value.end() && found->is_string() ? found->get<std::string>() : "";
}

// A null result means the file could not be read, a discarded one that its text is not JSON, as
// the parser is told not to throw. The caller has to test for both.
Json read_json_beneath(int dir_fd, const std::string& path) {
  auto text = base::read_untrusted_file(dir_fd, path, kManifestCap, base::UntrustedLinks::BeneathDir);
  if (!text) return Json();
  return Json::parse(*text, nullptr, false);
}

}  // namespace

std::vector<InstalledVersion> installed_versions(const std::string& extensions_dir) {
  std::vector<InstalledVersion> out;
  base::UniqueFd dir(::open(extensions_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return out;
  DIR* listing = ::fdopendir(dir.get());
  if (!listing) return out;
  // From here the listing owns the descriptor and closedir closes it; the number stays valid for
  // openat until then.
  const int dir_fd = dir.release();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    base::UniqueFd folder(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) continue;
    const Json manifest = read_json_beneath(folder.get(), "package.json");
    if (manifest.is_discarded() || manifest.is_null()) continue;
    const Json marker = read_json_beneath(folder.get(), ".zolt-install.json");
    std::string id = string_or_empty(marker, "id");
    // The marker's id wins only if it is a string; otherwise publisher "a" and name "b" give
    // "a.b".
    if (!marker.is_object() || !marker.contains("id") || !marker["id"].is_string()) {
      id = string_or_empty(manifest, "publisher") + "." + string_or_empty(manifest, "name");
    }
    out.push_back({std::move(id), string_or_empty(manifest, "version")});
  }
  ::closedir(listing);
  return out;
}

}  // namespace zolt::extensions
