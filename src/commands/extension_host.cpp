// The extension host commands: finding Node.js, starting, feeding and stopping the host, and the
// secrets its extensions keep.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "commands/registry.h"
#include "core/child_environment.h"
#include "core/command_binding.h"
#include "core/folder_trust.h"
#include "extension_host/ext_secrets.h"
#include "extension_host/extension_image.h"
#include "extension_host/host_process.h"
#include "extension_host/host_spawn.h"
#include "extension_host/node_check.h"
#include "platform/channel.h"
#include "store/audit.h"

namespace zolt::commands {

namespace {

using core::bind_command;
using core::CommandMode;
namespace eh = extension_host;

// Controls the extension host process kept in the application state: start spawns it, send feeds
// it messages under a generation number, and stop ends it within a time limit. An open workspace
// that is not trusted ends the start before a folder is created or a process spawned. Secrets are
// reached by extension id and key and images through the data directory, so neither command
// touches the host process.
constexpr const char* kHostRestrictedText =
    "This folder is in Restricted Mode, so extensions do not run. Trust the folder to run them "
    "(Workspace: Manage Trust).";

// How long a stopped host may take to exit before its group is killed.
constexpr std::int64_t kStopWaitMs = 3000;

// A missing path is passed on as missing, which leaves the choice of a Node.js to node_resolve.
Result<Json> exthost_node(AppState&, std::optional<std::string> node_path) {
  return eh::node_check_json(eh::node_resolve(node_path));
}

Result<Json> exthost_start(AppState& state, std::optional<std::string> node_path, platform::Channel on_event) {
  // May be unset or empty, and both mean that no folder is open. The trust check is then skipped,
  // and the data directory becomes the host's folder.
  const auto roots = workspace_roots(state);
  // Extensions run the workspace's code with the user's rights: never in a folder not trusted.
  if (roots && !roots->empty() && open_workspace_trust(state) != TrustLevel::Trusted) {
    return std::unexpected(AppError::conflict(kHostRestrictedText));
  }
  eh::ExtHostSpawnRequest request;
  request.node_path = std::move(node_path);
  request.script = eh::exthost_script_path(eh::application_resource_dir());
  // With several roots the host gets the first one.
  request.folder = roots && !roots->empty() ? roots->front() : state.data_dir;
  const std::string folder = state.data_dir + "/exthost";
  std::error_code error;
  // This overload reports through error instead of throwing, and a folder that already exists is
  // no error. A real failure is returned together with the path.
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(io_error_for_path(IoError::from_errno(error.value()), folder));
  request.env = core::child_environment();
  // The callback owns the channel, so events can still be sent after this command has returned. A
  // failed send is ignored.
  request.send_events = [channel = std::move(on_event)](Json batch) { (void)channel.send(std::move(batch)); };
  // A failed spawn returns here, so the audit log records only hosts that started.
  const auto started = TRY(eh::exthost_spawn(*state.exthost, std::move(request)));
  if (state.db) store::audit_record(*state.db, "exthost.start", started.node, started.script);
  return eh::exthost_started_json(started);
}

Result<void> exthost_send(AppState& state, std::uint32_t generation, std::vector<std::string> messages) {
  return eh::exthost_send(*state.exthost, generation, messages);
}

// Answers success whatever the stop came to, and may take up to kStopWaitMs, three seconds, for
// the host to exit.
Result<void> exthost_stop(AppState& state) {
  eh::exthost_stop_process(*state.exthost, kStopWaitMs);
  return {};
}

// A secret that is not there is answered with null, not an error, so the caller can tell it from a
// failed lookup.
Result<Json> exthost_secret_get(AppState&, std::string extension_id, std::string key) {
  const auto value = TRY(eh::ext_secret_get(extension_id, key));
  return value ? Json(*value) : Json(nullptr);
}

Result<void> exthost_secret_set(AppState&, std::string extension_id, std::string key, std::string value) {
  return eh::ext_secret_set(extension_id, key, value);
}

Result<void> exthost_secret_delete(AppState&, std::string extension_id, std::string key) {
  return eh::ext_secret_delete(extension_id, key);
}

// The folder and the path are handed over separately, not joined here, so extension_image_data_url
// decides what a path may name.
Result<std::string> exthost_image(AppState& state, std::string path) {
  return eh::extension_image_data_url(state.data_dir + "/extensions", path);
}

}  // namespace

// For exthost_start the name "onEvent" stands for the channel parameter, through which the host's
// events reach the caller.
void register_extension_host_commands(core::CommandTable& table) {
  table.add(bind_command("exthost_node", CommandMode::Task, {"nodePath"}, &exthost_node));
  table.add(bind_command("exthost_start", CommandMode::Task, {"nodePath", "onEvent"}, &exthost_start));
  table.add(bind_command("exthost_send", CommandMode::Task, {"generation", "messages"}, &exthost_send));
  table.add(bind_command("exthost_stop", CommandMode::Task, {}, &exthost_stop));
  table.add(bind_command("exthost_image", CommandMode::Task, {"path"}, &exthost_image));
  table.add(bind_command("exthost_secret_get", CommandMode::Task, {"extensionId", "key"}, &exthost_secret_get));
  table.add(bind_command("exthost_secret_set", CommandMode::Task, {"extensionId", "key", "value"}, &exthost_secret_set));
  table.add(bind_command("exthost_secret_delete", CommandMode::Task, {"extensionId", "key"}, &exthost_secret_delete));
}

}  // namespace zolt::commands
