// The plugin manifest (zoltmirva-plugin.json): its records, the strict reader that accepts a manifest
// whole or refuses it with the first broken rule, and the manifest's JSON form for the interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "plugins/plugin_action.h"

namespace zolt::plugins {

inline constexpr std::string_view kManifestName = "zoltmirva-plugin.json";
inline constexpr std::uint64_t kManifestCap = 262'144;

struct CommandContribution {
  std::string id;
  std::string title;
  std::optional<std::string> category;
  std::optional<std::string> keybinding;
  Action action;
};

struct ViewItem {
  std::string label;
  std::optional<std::string> description;
  std::string command;
};

struct ViewContribution {
  std::string id;
  std::string title;
  std::optional<std::string> icon;
  std::vector<ViewItem> items;
  std::optional<std::string> description;
};

struct PaneContribution {
  std::string id;
  std::string title;
  std::string html;
};

struct Contributes {
  std::vector<CommandContribution> commands;
  std::vector<ViewContribution> views;
  std::vector<PaneContribution> panes;
  std::optional<std::string> skills;
};

struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> publisher;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  Contributes contributes;
};

// The manifest of the plugin folder `folder`, checked by every rule, or the first rule it breaks.
Result<Manifest> read_plugin_manifest(const std::string& folder);

// The manifest's text read into records by the JSON form alone (no rule checks); the error is the
// reader's message with its line and column.
std::expected<Manifest, std::string> decode_manifest(std::string_view text);

// The rule checks of a decoded manifest, in their fixed order; `folder` is where files are looked for.
Result<void> check_manifest(const Manifest& manifest, const std::string& folder);

// The path, relative to the plugin folder, must name an existing regular file (links followed);
// else "{label} {path} is not in the plugin folder".
Result<void> check_plugin_file(const std::string& folder, std::string_view label, std::string_view path);

Json manifest_to_json(const Manifest& manifest);

}  // namespace zolt::plugins
