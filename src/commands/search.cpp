// Command bodies of the workspace search and the workspace listings.
#include <cstdint>
#include <optional>

#include "commands/registry.h"
#include "core/app_state.h"
#include "core/command_binding.h"
#include "search/listings.h"
#include "search/workspace_search.h"

namespace zolt::commands {

namespace {

Result<Json> search_workspace(AppState& state, search::SearchQuery query) {
  const auto roots = TRY(require_workspace_roots(state));
  const auto results = TRY(search::search_files_parallel(roots, query));
  return results.to_json();
}

Result<Json> fs_list_files(AppState& state, std::optional<std::uint64_t> limit) {
  const std::uint64_t effective = search::effective_file_limit(limit);
  const auto roots = TRY(require_workspace_roots(state));
  return search::file_listing_json(TRY(search::list_workspace_files(roots, effective)));
}

Result<Json> fs_list_folders(AppState& state) {
  const auto roots = TRY(require_workspace_roots(state));
  return search::folder_listing_json(TRY(search::list_workspace_folders(roots)));
}

}  // namespace

void register_search_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("search_workspace", CommandMode::Task, {"query"}, &search_workspace));
  table.add(bind_command("fs_list_files", CommandMode::Task, {"limit"}, &fs_list_files));
  table.add(bind_command("fs_list_folders", CommandMode::Task, {}, &fs_list_folders));
}

}  // namespace zolt::commands
