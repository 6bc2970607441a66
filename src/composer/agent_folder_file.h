// Files the composer leaves for an agent in its folder (under ".zoltmirva/", ignored by git), for texts
// too long to paste into its terminal: the agent is pointed at the file instead.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::composer {

// Writes `bytes` to "<folder>/.zoltmirva/<own_folder>/<name>", beneath the folder's descriptor and
// through no link, with a ".gitignore" of "*" beside it so the agent never commits it; answers the
// file's path relative to the folder. A failed write leaves no partial file.
Result<std::string> write_agent_folder_file(const std::string& folder, std::string_view own_folder,
                                            const std::string& name, std::string_view bytes);

}  // namespace zolt::composer
