/*
 * Lists the installed extensions by reading every folder's package.json and install marker.
 * installed_extension_read turns one folder into a record, or into nothing when it is not a
 * readable extension, so one broken folder does not spoil the list. installed_extensions collects
 * the records and sorts them by display name, and installed_extension_json gives the form passed
 * on. Nothing is cached, so each listing reads the disk anew.
 */
#include "extensions/installed_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "base/json_member.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/untrusted_file.h"
#include "extensions/installed_files.h"
#include "extensions/installed_layout.h"

namespace zolt::extensions {

namespace {

std::optional<std::string> string_member(const Json& object, const char* key) {
  const Json* value = json_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A JSON file inside the open folder: never through a link, never a device or pipe, never above `cap`.
std::optional<Json> read_json_inside(int dir_fd, const char* name, std::uint64_t cap) {
  // Too large, missing and malformed files all come out as nothing; callers cannot tell them
  // apart.
  auto text = base::read_untrusted_file(dir_fd, name, cap, base::UntrustedLinks::Refuse);
  if (!text) return std::nullopt;
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> installed_ms_of(const Json& marker) {
  const Json* value = json_member(marker, "installedMs");
  if (!value) return std::nullopt;
  // The JSON library keeps signed and unsigned integers apart, so both are accepted. Negative
  // numbers and fractions, such as -5 or 1.5, count as no time at all.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

std::string display_name_of(const Json& manifest) {
  const auto display = string_member(manifest, "displayName");
  // A name like "%displayName%" is a placeholder for a translated text, which is not looked up
  // here; the package name is shown instead.
  if (display && !display->empty() && !display->starts_with("%")) return *display;
  return string_member(manifest, "name").value_or("");
}

std::string unicode_lower(const std::string& text) {
  // GLib allocates the result, so it has to be released with g_free. Unlike ascii_lower this also
  // lowers letters such as "Ä", which matters for sorting names people read.
  std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size())),
                                                    &g_free);
  return lowered ? std::string(lowered.get()) : text;
}

}  // namespace

// `name` is the raw directory entry and is used unchanged to open the folder; only the text given
// out is converted to valid UTF-8.
std::optional<InstalledExtension> installed_extension_read(const std::string& extensions_folder,
                                                           const std::string& name) {
  const std::string text_name = base::lossy_utf8(name);
  // Entries with a leading dot are never extensions.
  if (text_name.starts_with(".")) return std::nullopt;
  const std::string folder = extensions_folder + "/" + name;
  // A link to a folder counts as the extension's folder, so the open follows it.
  base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  // Plain files among the entries end here, because only a directory can be opened this way.
  if (!dir) return std::nullopt;
  auto manifest = read_json_inside(dir.get(), "package.json", kManifestLimit);
  if (!manifest) return std::nullopt;
  // The marker is optional: without a usable one the id is built from package.json and the
  // installation time stays empty.
  const Json marker = read_json_inside(dir.get(), kInstallMarkerName, kMarkerLimit).value_or(Json::object());

  InstalledExtension out;
  out.publisher = string_member(*manifest, "publisher").value_or("");
  const std::string package_name = string_member(*manifest, "name").value_or("");
  // The marker's id wins; otherwise publisher "acme" and name "tool" give "acme.tool".
  out.id = string_member(marker, "id").value_or(out.publisher + "." + package_name);
  out.version = string_member(*manifest, "version").value_or("");
  out.display_name = display_name_of(*manifest);
  out.description = string_member(*manifest, "description").value_or("");
  out.dir = base::lossy_utf8(folder);
  out.installed_ms = installed_ms_of(marker);
  if (const auto icon = string_member(*manifest, "icon")) {
    // An icon that is missing, too large or of another type leaves the field empty and does not
    // drop the extension.
    if (auto url = extension_data_url(folder, *icon)) out.icon = std::move(*url);
  }
  // Moved last, since every field above still reads from the manifest.
  out.manifest = std::move(*manifest);
  return out;
}

std::vector<InstalledExtension> installed_extensions(const std::string& extensions_folder) {
  std::vector<InstalledExtension> out;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  // A folder that cannot be opened, as before the first installation, gives an empty list rather
  // than an error.
  std::unique_ptr<DIR, CloseDir> dir(::opendir(extensions_folder.c_str()));
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Copied at once, because a later readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (auto record = installed_extension_read(extensions_folder, name)) out.push_back(std::move(*record));
  }
  // Each name is lowered once and paired with its record's index, not lowered anew in every
  // comparison. "Zeta" and "alpha" give ("zeta", 0) and ("alpha", 1), which sort to the indexes 1,
  // 0.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(unicode_lower(out[i].display_name), i);
  // Compares keys byte by byte, not by a language's rules. Equal names keep the order in which the
  // folder listed them.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InstalledExtension> sorted;
  sorted.reserve(out.size());
  // Each index occurs exactly once among the keys, so no record is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(out[key.second]));
  return sorted;
}

Json installed_extension_json(const InstalledExtension& extension) {
  Json out = Json::object();
  out["id"] = extension.id;
  out["version"] = extension.version;
  out["displayName"] = extension.display_name;
  out["description"] = extension.description;
  out["publisher"] = extension.publisher;
  out["dir"] = extension.dir;
  out["installedMs"] = optional_json(extension.installed_ms);
  out["icon"] = optional_json(extension.icon);
  out["manifest"] = extension.manifest;
  return out;
}

}  // namespace zolt::extensions
