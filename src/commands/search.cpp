// Command bodies of the workspace search, search and replace, and the workspace listings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/registry.h"
#include "core/app_state.h"
#include "core/command_binding.h"
#include "search/listings.h"
#include "search/replace.h"
#include "search/workspace_search.h"
#include "store/audit.h"

namespace zolt::commands {

namespace {

Result<Json> search_workspace(AppState& state, search::SearchQuery query) {
  const auto roots = TRY(require_workspace_roots(state));
  const auto results = TRY(search::search_files_parallel(roots, query));
  return results.to_json();
}

Result<Json> search_replace(AppState& state, search::SearchQuery query, std::string replacement,
                            std::vector<std::string> paths) {
  const auto roots = TRY(require_workspace_roots(state));
  const std::size_t requested = paths.size();
  const auto summary = TRY(search::replace_in_files(roots, query, replacement, paths));
  // The audit row is written only for a request that was carried out; its failure never fails it.
  if (state.db) {
    const std::string detail =
        fmt::format("{} replacements in {} of {} files", summary.replacements, summary.files_changed, requested);
    store::audit_record(*state.db, "search.replace", std::nullopt, detail);
  }
  return summary.to_json();
}

// `form` "names" asks for the same files as one text of names per root (quick open indexes that
// without an object per file); without it the answer is the list of absolute paths.
Result<base::JsonText> fs_list_files(AppState& state, std::optional<std::uint64_t> limit,
                                     std::optional<std::string> form) {
  if (form && *form != "names") return std::unexpected(AppError::invalid_input(fmt::format("unknown listing form: {}", *form)));
  const std::uint64_t effective = search::effective_file_limit(limit);
  const auto roots = TRY(require_workspace_roots(state));
  if (form) return search::file_names_json_text(TRY(search::list_workspace_file_names(roots, effective)));
  return search::file_listing_json_text(TRY(search::list_workspace_files(roots, effective)));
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
  table.add(bind_command("search_replace", CommandMode::Task, {"query", "replacement", "paths"}, &search_replace));
  table.add(bind_command("fs_list_files", CommandMode::Task, {"limit", "form"}, &fs_list_files));
  table.add(bind_command("fs_list_folders", CommandMode::Task, {}, &fs_list_folders));
}

}  // namespace zolt::commands
