// Installing a plugin from a folder the user chose (copied to a staging folder, then swapped into
// place) and removing an installed plugin.
#pragma once

#include <string>

#include "base/result.h"
#include "plugins/plugin_listing.h"
#include "plugins/plugin_tree_copy.h"

namespace zolt::plugins {

// `<plugins folder>/<id>` when the id is valid and that names a folder (links followed).
Result<std::string> plugin_folder(const std::string& plugins_folder, std::string_view id);

// Copies the chosen folder in as `<plugins folder>/<manifest id>`, replacing an earlier installation
// whole; answers the new installation's record.
Result<Plugin> install_plugin(const std::string& plugins_folder, const std::string& path,
                              const TreeCopyLimits& limits = {});

// Removes the installed plugin's folder; a link in its place is removed, never what it points to.
Result<void> uninstall_plugin(const std::string& plugins_folder, std::string_view id);

// At start: removes what interrupted installs and removals left in the plugins folder, and puts back an
// earlier installation that a kill left only as its old copy.
void sweep_plugin_leftovers(const std::string& plugins_folder);

}  // namespace zolt::plugins
