/*
 * Chooses GPU or CPU painting from two environment variables and a scan for render nodes, then
 * keeps the answer for the whole run.
 */
#include "core/page_compositing.h"

#include <dirent.h>

#include <cstdlib>
#include <string_view>

namespace zolt::core {
namespace {

// The comparison is case-sensitive, so "False" and "no" count as true.
bool truthy(const char* value) {
  return value && *value && std::string_view(value) != "0" && std::string_view(value) != "false";
}

bool has_render_node(const char* dri_dir) {
  DIR* dir = ::opendir(dri_dir);
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with("renderD")) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool page_compositing_wanted(const char* dri_dir) {
  // An empty variable counts as unset and leaves the choice to the tests below.
  if (const char* chosen = std::getenv("ZOLT_GPU_COMPOSITING"); chosen && *chosen) return truthy(chosen);
  if (truthy(std::getenv("LIBGL_ALWAYS_SOFTWARE"))) return false;
  return has_render_node(dri_dir);
}

bool page_composited() {
  static const bool decided = page_compositing_wanted();
  return decided;
}

}  // namespace zolt::core
