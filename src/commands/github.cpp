// The GitHub commands: the device-flow connection, the account's repositories, the project overview,
// and pull and push with the stored token.
#include "commands/git_workspace.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "core/dispatcher.h"
#include "github/connection.h"
#include "github/device_flow.h"
#include "github/overview.h"
#include "github/pull_push.h"
#include "github/repositories.h"
#include "github/token.h"
#include "web/app_config.h"
#include "workspace/external_open.h"

namespace zolt::commands {

namespace {

std::string client_id() {
  return github::github_client_id(web::kBuildSettingsDocument);
}

// GitHub's failures reach the interface as InvalidInput with GitHub's own sentence.
template <typename T>
Result<Json> as_command_result(std::expected<T, std::string> reply) {
  if (!reply) return std::unexpected(AppError::invalid_input(std::move(reply).error()));
  if constexpr (std::is_same_v<T, github::DeviceCode>) {
    return github::device_code_json(*reply);
  } else {
    return github::github_connection_json(*reply);
  }
}

Json github_connection() {
  return github::github_connection_json(github::github_connection_state(client_id()));
}

Result<Json> github_connect_start() {
  return as_command_result(
      github::github_connect_start(client_id(), core::g_device_flow_cancel,
                                   [](const std::string& url) { (void)workspace::open_external_url(url); }));
}

Result<Json> github_connect_wait() {
  return as_command_result(github::github_connect_wait(client_id(), core::g_device_flow_cancel));
}

// Forgetting the account also stops a wait that is still polling, so it cannot store a token again
// right after the user disconnected.
Result<void> github_disconnect() {
  core::g_device_flow_cancel.exchange(true);
  github::forget_github_token();
  return {};
}

Result<Json> github_repos() {
  return github::github_repos();
}

Result<Json> github_overview(AppState& state, std::string repo_root) {
  const auto roots = TRY(require_workspace_roots(state));
  const std::string folder = TRY(repo_root_for_command(roots, repo_root));
  return github::github_overview_of(folder);
}

// The folder of a pull or push, once the repository may run its own programs (hooks run on both).
Result<std::string> pull_push_folder(AppState& state, const std::string& repo_root) {
  const auto roots = TRY(require_workspace_roots(state));
  const std::string folder = TRY(repo_root_for_command(roots, repo_root));
  TRY(require_git_trust(workspace_git_trust(state)));
  TRY(trusted_toplevel(state, folder));
  return folder;
}

Result<std::string> git_pull(AppState& state, std::string repo_root) {
  const std::string folder = TRY(pull_push_folder(state, repo_root));
  std::string answer = TRY(github::github_pull(folder, github::read_github_token()));
  record_git_audit(state, "git.pull", repo_root, std::nullopt);
  return answer;
}

Result<std::string> git_push(AppState& state, std::string repo_root) {
  const std::string folder = TRY(pull_push_folder(state, repo_root));
  std::string answer = TRY(github::github_push(folder, github::read_github_token()));
  record_git_audit(state, "git.push", repo_root, std::nullopt);
  return answer;
}

}  // namespace

void register_github_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("github_connection", CommandMode::Task, {}, &github_connection));
  table.add(bind_command("github_connect_start", CommandMode::Task, {}, &github_connect_start));
  table.add(bind_command("github_connect_wait", CommandMode::Task, {}, &github_connect_wait));
  table.add(bind_command("github_disconnect", CommandMode::InHandler, {}, &github_disconnect));
  table.add(bind_command("github_repos", CommandMode::Task, {}, &github_repos));
  table.add(bind_command("github_overview", CommandMode::Task, {"repoRoot"}, &github_overview));
  table.add(bind_command("git_pull", CommandMode::Task, {"repoRoot"}, &git_pull));
  table.add(bind_command("git_push", CommandMode::Task, {"repoRoot"}, &git_push));
}

}  // namespace zolt::commands
