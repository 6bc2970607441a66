// Adding a skill folder the user chose to the skills folder, and removing one from it.
#pragma once

#include <string>

#include "base/result.h"
#include "plugins/plugin_tree_copy.h"
#include "plugins/skills.h"

namespace zolt::plugins {

// Copies the chosen skill folder to `<skills folder>/<its folder name>`; an existing folder of that
// name is never replaced.
Result<Skill> install_skill(const std::string& skills_folder, const std::string& path,
                            const TreeCopyLimits& limits = {});

// Removes a folder that lies directly inside the skills folder (after links are resolved).
Result<void> remove_skill(const std::string& skills_folder, const std::string& dir);

// Creates the skills folder when it is missing.
Result<void> ensure_folder(const std::string& path);

}  // namespace zolt::plugins
