// Skills: folders holding a SKILL.md, found in the user's skills folder, in installed plugins and in a
// trusted workspace's .zoltmirva/skills; read into records for the interface, never run here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace zolt::plugins {

inline constexpr std::uint64_t kSkillFileCap = 262'144;

struct Skill {
  std::string name;
  std::string description;
  std::string source;
  std::optional<std::string> plugin_id;
  std::string path;
  std::string dir;
  std::string body;
  bool truncated = false;
  std::uint64_t files = 0;
};

// The skill of one folder, or nothing when its SKILL.md is missing, too large, not UTF-8, or gives a
// name that is too long or holds white space or a control character.
std::optional<Skill> read_skill(const std::string& folder, const std::string& source,
                                const std::optional<std::string>& plugin_id);

// Regular files below the folder, links neither counted nor followed; stops at 1001.
std::uint64_t count_skill_files(const std::string& folder);

// Appends the skills of the first 500 folders (byte order) directly inside `root`.
void list_skill_folders(const std::string& root, const std::string& source, const std::optional<std::string>& plugin_id,
                        std::vector<Skill>& out);

// The user's skills, then each plugin's in the listing's order, then the workspace's (when a root is
// given; there no link is followed, neither to a skill folder nor to a SKILL.md).
std::vector<Skill> collect_skills(const std::string& skills_folder, const std::string& plugins_folder,
                                  const std::optional<std::string>& workspace_root);

Json skill_to_json(const Skill& skill);

}  // namespace zolt::plugins
