// The installed editor extensions: listing them, reading their files for the page, installing them
// from the registry (with the extensions they depend on) and removing them. Installs and removals run
// one at a time under the install lock; listings and reads take no lock, since an install only ever
// renames complete folders into place.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/registry.h"
#include "core/command_binding.h"
#include "extensions/extensions_state.h"
#include "extensions/install_extension.h"
#include "extensions/installed_files.h"
#include "extensions/installed_layout.h"
#include "extensions/installed_list.h"
#include "extensions/registry_client.h"
#include "platform/events.h"

namespace zolt::commands {

namespace {

using core::bind_command;
using core::CommandMode;
namespace ext = extensions;

Result<std::shared_ptr<ext::ExtensionsState>> extensions_state_of(AppState& state) {
  if (!state.extensions) return std::unexpected(AppError::internal("the extension state is not set up"));
  return state.extensions;
}

Result<Json> ext_installed(AppState& state) {
  const auto extensions = TRY(extensions_state_of(state));
  Json out = Json::array();
  for (const auto& item : ext::installed_extensions(extensions->extensions_dir)) {
    out.push_back(ext::installed_extension_json(item));
  }
  return out;
}

Result<std::string> ext_read_text(AppState& state, std::string id, std::string path) {
  const auto extensions = TRY(extensions_state_of(state));
  const std::string folder = TRY(ext::extension_dir(extensions->extensions_dir, id));
  return ext::extension_read_text(folder, path);
}

Result<std::string> ext_read_data_url(AppState& state, std::string id, std::string path) {
  const auto extensions = TRY(extensions_state_of(state));
  const std::string folder = TRY(ext::extension_dir(extensions->extensions_dir, id));
  return ext::extension_data_url(folder, path);
}

// Said after every install and removal, whoever asked for it (the page's own sections, an agent or
// a script through the control interface): the page reads the list again and the extension host
// loads what was added without a restart.
void emit_extensions_changed() {
  platform::emit_event("extensions-changed", Json());
}

Result<Json> ext_install(AppState& state, std::string id, std::optional<std::string> version) {
  const auto extensions = TRY(extensions_state_of(state));
  const ext::RegistryClient& client = extensions->registry;
  const ext::InstallRegistry registry{
      .source = client.base_url,
      .record = [&client](const std::string& wanted, const std::optional<std::string>& at) {
        return ext::registry_extension(client, wanted, at);
      },
      .download = [&client](const Json& record, const std::string& wanted, const std::string& path) -> Result<std::string> {
        const auto done = TRY(ext::registry_download_vsix(client, record, wanted, path));
        return done.sha256;
      },
  };
  const std::lock_guard lock(extensions->install_lock);
  const auto outcome = TRY(ext::install_extension({registry, extensions->extensions_dir}, id, version));
  emit_extensions_changed();
  return ext::install_outcome_json(outcome);
}

Result<void> ext_uninstall(AppState& state, std::string id) {
  const auto extensions = TRY(extensions_state_of(state));
  const std::lock_guard lock(extensions->install_lock);
  TRY(ext::uninstall_extension(extensions->extensions_dir, id));
  emit_extensions_changed();
  return {};
}

}  // namespace

void register_extensions_install_commands(core::CommandTable& table) {
  table.add(bind_command("ext_installed", CommandMode::Task, {}, &ext_installed));
  table.add(bind_command("ext_read_text", CommandMode::Task, {"id", "path"}, &ext_read_text));
  table.add(bind_command("ext_read_data_url", CommandMode::Task, {"id", "path"}, &ext_read_data_url));
  table.add(bind_command("ext_install", CommandMode::Task, {"id", "version"}, &ext_install));
  table.add(bind_command("ext_uninstall", CommandMode::Task, {"id"}, &ext_uninstall));
}

}  // namespace zolt::commands
