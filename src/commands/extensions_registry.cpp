// The registry side of editor extensions: search, summaries and details from the Open VSX registry,
// the update check of installed extensions, registry icons as data URLs, and the list of extensions
// installed for the user's VS Code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "core/command_binding.h"
#include "extensions/extensions_state.h"
#include "extensions/icons.h"
#include "extensions/registry_client.h"
#include "extensions/updates.h"
#include "extensions/vscode_list.h"

namespace zolt::commands {

namespace {

using core::bind_command;
using core::CommandMode;
namespace ext = extensions;

// Answers questions about extensions without installing or removing them. The registry commands
// first fetch the shared extension state here, failing when it is not set up, and then hand its
// registry client and their arguments to the extensions library. The list from VS Code needs
// neither and starts from the user's home folder.
Result<std::shared_ptr<ext::ExtensionsState>> extensions_of(AppState& state) {
  if (!state.extensions) return std::unexpected(AppError::internal("the extension state is not set up"));
  // Returned as a shared pointer, so each command keeps the state alive until its request is done.
  return state.extensions;
}

// An offset or size left out is passed on as missing; no default is filled in here.
Result<Json> ext_search(AppState& state, std::string query, std::optional<std::uint64_t> offset,
                        std::optional<std::uint64_t> size) {
  const auto extensions = TRY(extensions_of(state));
  return ext::registry_search(extensions->registry, query, offset, size);
}

Result<Json> ext_info(AppState& state, std::vector<std::string> ids) {
  const auto extensions = TRY(extensions_of(state));
  return ext::registry_info(extensions->registry, ids);
}

Result<Json> ext_details(AppState& state, std::string id) {
  const auto extensions = TRY(extensions_of(state));
  return ext::registry_details(extensions->registry, id);
}

// Needs both sides: the registry for the versions on offer and the extensions folder for what is
// installed.
Result<Json> ext_updates(AppState& state) {
  const auto extensions = TRY(extensions_of(state));
  return ext::installed_updates(extensions->registry, extensions->extensions_dir);
}

// Passes the whole extension state, not just the registry client as the commands above do.
Result<std::string> ext_icon(AppState& state, std::string url) {
  const auto extensions = TRY(extensions_of(state));
  return ext::registry_icon(*extensions, url);
}

Json ext_vscode_installed() {
  Json out = Json::array();
  const auto home = ext::vscode_home_from_environment();
  // No home folder gives an empty list, not an error, so the caller sees the same answer as for a
  // VS Code without extensions.
  if (!home) return out;
  // Each entry is a two-element array, id first and then version, such as ["a.b", "1.2.3"].
  for (const auto& pair : ext::vscode_installed_extensions(*home)) out.push_back(Json::array({pair.id, pair.version}));
  return out;
}

}  // namespace

// The empty name list of ext_vscode_installed fits a handler that takes no arguments, not even the
// state.
void register_extensions_registry_commands(core::CommandTable& table) {
  table.add(bind_command("ext_search", CommandMode::Task, {"query", "offset", "size"}, &ext_search));
  table.add(bind_command("ext_info", CommandMode::Task, {"ids"}, &ext_info));
  table.add(bind_command("ext_details", CommandMode::Task, {"id"}, &ext_details));
  table.add(bind_command("ext_updates", CommandMode::Task, {}, &ext_updates));
  table.add(bind_command("ext_icon", CommandMode::Task, {"url"}, &ext_icon));
  table.add(bind_command("ext_vscode_installed", CommandMode::Task, {}, &ext_vscode_installed));
}

}  // namespace zolt::commands
