/*
 * Lists the plugins found under a root folder and turns a record into JSON. scan_plugins reads the
 * manifest of each visible folder and stores a failure as the record's `error` instead of
 * stopping, so a broken plugin still shows up. list_plugins then sorts the records, because
 * readdir promises no order.
 */
#include "plugins/plugin_listing.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "base/unicode.h"

namespace zolt::plugins {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// One record per folder entry in the order the file system gives them.
std::vector<Plugin> scan_plugins(const std::string& root) {
  std::vector<Plugin> out;
  std::unique_ptr<DIR, CloseDir> dir(::opendir(root.c_str()));
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string raw_name = entry->d_name;
    if (raw_name == "." || raw_name == "..") continue;
    const std::string path = root + "/" + raw_name;
    struct stat info{};
    // stat follows links, so a link to a folder counts as a plugin, while plain files and dangling
    // links are skipped.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    const std::string name = base::lossy_utf8(raw_name);
    // Hidden folders, the passing staging and old folders of an install among them, are not plugins.
    if (name.starts_with(".")) continue;
    Plugin plugin{name, base::lossy_utf8(path), std::nullopt, std::nullopt};
    auto manifest = read_plugin_manifest(path);
    if (!manifest) {
      plugin.error = app_error_message(manifest.error());
    } else if (manifest->id != name) {
      // plugin_folder finds an installation by using the id as folder name, so on a mismatch the
      // manifest is left out and the folder's name stays the record's id.
      plugin.error = fmt::format("the folder is named {} but the manifest's id is {}", name, manifest->id);
    } else {
      plugin.manifest = std::move(*manifest);
    }
    out.push_back(std::move(plugin));
  }
  return out;
}

}  // namespace

std::vector<Plugin> list_plugins(const std::string& root) {
  auto plugins = scan_plugins(root);
  std::stable_sort(plugins.begin(), plugins.end(), [](const Plugin& a, const Plugin& b) { return a.id < b.id; });
  return plugins;
}

Json plugin_to_json(const Plugin& plugin) {
  return Json{{"id", plugin.id},
              {"path", plugin.path},
              {"manifest", plugin.manifest ? manifest_to_json(*plugin.manifest) : Json()},
              {"error", optional_json(plugin.error)}};
}

}  // namespace zolt::plugins
