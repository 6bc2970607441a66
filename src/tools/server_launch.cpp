/*
 * Turns a stored server record into an open transport, choosing between a child process and HTTP
 * by the record's transport field. For a process it settles the folder, resolves the program,
 * checks that the folder exists and is trusted, and fetches the secrets, with the spawn as the
 * last step. For HTTP it fetches the header values and checks the URL before it makes the
 * transport. The first failing step returns its error, so nothing has been opened by then.
 */
#include "tools/server_launch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/real_path.h"
#include "core/child_environment.h"
#include "core/folder_trust.h"
#include "store/database.h"
#include "store/secrets.h"
#include "tools/mcp/http_transport.h"
#include "tools/mcp/stdio_transport.h"

namespace zolt::tools {

namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link that points to a folder counts as one.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to empty text counts as unset, so callers fall through to their next choice.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool lies_under(const std::string& path, const std::string& root) {
  if (path == root) return true;
  // The slash keeps siblings apart: /work/app2 does not lie under /work/app. A root that already
  // ends in one, such as "/", gets no second slash, since "//" would match no normal path.
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  return path.starts_with(prefix);
}

// The stored values of `names`, in order; a missing one stops the start with `missing`'s text.
Result<std::vector<std::pair<std::string, std::string>>> stored_values(
    const McpServer& record, std::string_view kind, const std::vector<std::string>& names,
    std::string (*missing)(const std::string&)) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& name : names) {
    // The name is built by the same function the save uses, so both sides must agree on the id,
    // the kind and the spelling of the name.
    auto value = TRY(store::secret_get(server_secret_name(record.id, kind, name)));
    if (!value) return std::unexpected(AppError::conflict(missing(name)));
    values.emplace_back(name, std::move(*value));
  }
  return values;
}

std::string missing_header(const std::string& name) {
  return fmt::format("No value is stored for the header {}. Edit the server and enter it again.", name);
}

std::string missing_variable(const std::string& name) {
  return fmt::format("No value is stored for {}. Edit the server and enter it again.", name);
}

Result<std::shared_ptr<McpTransport>> open_http(const McpServer& record, TransportCallback callback) {
  auto headers = TRY(stored_values(record, "header", record.header_names, &missing_header));
  const std::string url(base::trim_unicode_white_space(record.url.value_or("")));
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return std::unexpected(AppError::invalid_input("the server URL must start with http:// or https://"));
  }
  // The transport itself refuses header values with line breaks and headers over plain http to another
  // computer.
  HttpTransportRequest request;
  request.url = url;
  request.headers = std::move(headers);
  request.callback = std::move(callback);
  return std::shared_ptr<McpTransport>(TRY(make_http_transport(std::move(request))));
}

Result<std::shared_ptr<McpTransport>> open_stdio(store::Database& db, const McpServer& record,
                                                 const std::optional<std::string>& workspace_root,
                                                 TransportCallback callback) {
  const std::string folder = choose_server_folder(record, workspace_root);
  std::string program = TRY(resolve_stdio_command(record.command.value_or(""), folder));
  // choose_server_folder returns a configured folder or the workspace root without looking at the
  // disk, so a folder that has since vanished is caught here.
  if (!is_folder(folder)) {
    return std::unexpected(AppError::not_found(fmt::format("the server's folder {} does not exist", folder)));
  }
  // Has to stay ahead of the spawn: a refusal returns before any process exists.
  TRY(check_server_folder_trust(db, folder, workspace_root));
  auto env = TRY(stored_values(record, "env", record.env_names, &missing_variable));
  StdioSpawnRequest request;
  request.program = std::move(program);
  request.args = record.args;
  request.cwd = folder;
  request.env = std::move(env);
  // The fixes travel in their own list instead of being merged into the server's variables.
  for (const auto& change : core::child_environment_fixes()) request.fixes.emplace_back(change.name, change.value);
  request.callback = std::move(callback);
  return std::shared_ptr<McpTransport>(TRY(spawn_stdio_server(std::move(request))));
}

}  // namespace

std::string choose_server_folder(const McpServer& record, const std::optional<std::string>& workspace_root) {
  if (record.cwd) return *record.cwd;
  if (workspace_root) return *workspace_root;
  auto home = env_text("USERPROFILE");
  if (!home) home = env_text("HOME");
  // A home folder that is set but does not exist is skipped. With USERPROFILE unset, HOME=/gone
  // missing from the disk and TMPDIR unset, the result is /tmp.
  if (home && is_folder(*home)) return *home;
  return env_text("TMPDIR").value_or("/tmp");
}

Result<void> check_server_folder_trust(store::Database& db, const std::string& folder,
                                       const std::optional<std::string>& workspace_root) {
  // Trust is looked up for the resolved path, so a symbolic link is judged by the folder it leads
  // to. A path that cannot be resolved is used as given.
  const std::string canonical = base::real_path(folder).value_or(folder);
  TrustLevel level = TrustLevel::Undecided;
  {
    auto connection = db.lock();
    level = TRY(folder_trust(*connection, canonical));
  }
  const bool in_workspace = workspace_root && lies_under(canonical, *workspace_root);
  // The two cases differ for an undecided folder: it is refused inside the open workspace and
  // accepted outside it.
  const bool allowed = in_workspace ? level == TrustLevel::Trusted : level != TrustLevel::Restricted;
  if (allowed) return {};
  return std::unexpected(AppError::conflict(
      fmt::format("{} is not a trusted folder, so MCP servers do not start there. Trust the folder first, or give "
                  "the server a folder of its own.",
                  canonical)));
}

Result<std::shared_ptr<McpTransport>> open_server_transport(store::Database& db, const McpServer& record,
                                                            const std::optional<std::string>& workspace_root,
                                                            TransportCallback callback) {
  // Any value other than "stdio" takes the HTTP path.
  if (record.transport == "stdio") return open_stdio(db, record, workspace_root, std::move(callback));
  return open_http(record, std::move(callback));
}

}  // namespace zolt::tools
