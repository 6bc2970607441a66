// The commands of extension webview pages: registering a page's HTML with the folders its frame may
// fetch files from, and forgetting it.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <cerrno>
#include <sys/stat.h>

#include "base/real_path.h"
#include "base/unicode.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "extension_host/node_check.h"
#include "extension_host/webview_pages.h"
#include "extensions/installed_list.h"
#include "workspace/file_names.h"
#include "workspace/path_confinement.h"

namespace zolt::commands {

namespace {

using core::bind_command;
using core::CommandMode;
namespace eh = extension_host;

// The folder an installed extension lives in: its id with A-Z lowered, beneath "extensions" of the
// data directory. An id that could name another folder is refused.
Result<std::string> extension_folder(const AppState& state, const std::string& id) {
  const auto dot = id.find('.');
  const bool plain = !id.empty() && id.front() != '.' && id.find('/') == std::string::npos &&
                     id.find('\\') == std::string::npos && id.find('\0') == std::string::npos &&
                     dot != std::string::npos && dot + 1 < id.size();
  if (!plain) return std::unexpected(AppError::invalid_input("not an extension id: " + base::lossy_utf8(id)));
  std::string name = id;
  for (char& ch : name) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return workspace::join_path(workspace::join_path(state.data_dir, "extensions"), name);
}

// A page's frame may read files only from the open workspace's roots and, for an extension's page,
// from installed extensions' folders (a preview may use the styles of the extension that adds to it,
// as markdown-math does to the Markdown preview), whatever folders the extension asked for. An
// extension folder that resolves outside the extensions folder (a link) is none of them.
Result<std::vector<std::string>> allowed_folders(const AppState& state, const std::optional<std::string>& extension_id) {
  std::vector<std::string> allowed;
  if (const auto roots = workspace_roots(state)) allowed = *roots;
  if (extension_id) {
    const std::string folder = TRY(extension_folder(state, *extension_id));
    if (auto real = base::real_path(folder)) allowed.push_back(std::move(*real));
    const std::string extensions = workspace::join_path(state.data_dir, "extensions");
    const auto top = base::real_path(extensions);
    if (top) {
      for (const auto& installed : extensions::installed_extensions(extensions)) {
        auto real_dir = base::real_path(installed.dir);
        if (real_dir && *real_dir != *top && workspace::path_is_within(*real_dir, *top)) allowed.push_back(std::move(*real_dir));
      }
    }
  }
  return allowed;
}

Result<Json> exthost_page_set(AppState& state, std::string handle, std::string html, std::vector<std::string> roots,
                              std::optional<std::string> extension_id) {
  if (html.size() > eh::kWebviewPageHtmlLimit) return std::unexpected(AppError::invalid_input("the webview page is too large"));
  if (!eh::is_webview_handle(handle)) {
    return std::unexpected(AppError::invalid_input("not a webview handle: " + base::lossy_utf8(handle)));
  }
  const auto allowed = TRY(allowed_folders(state, extension_id));
  auto admitted = eh::admitted_roots(roots, allowed);
  const auto port = TRY(eh::webview_pages_port(state.webview_pages));
  const auto label = TRY(eh::set_webview_page(*state.webview_pages, handle, std::move(html), std::move(admitted)));
  Json out = Json::object();
  out["label"] = label;
  out["port"] = port;
  out["url"] = fmt::format("http://{}.localhost:{}/{}", label, port, eh::kWebviewIndexPath);
  return out;
}

Result<void> exthost_page_remove(AppState& state, std::string handle) {
  eh::remove_webview_page(*state.webview_pages, handle);
  return {};
}

// Where things are, for the page and the extension host; starts the pages server on first use.
Result<Json> exthost_paths(AppState& state) {
  const auto resource_dir = extension_host::application_resource_dir();
  const auto port = TRY(eh::webview_pages_port(state.webview_pages));
  Json out = Json::object();
  out["dataDir"] = base::lossy_utf8(workspace::join_path(state.data_dir, "exthost"));
  out["appRoot"] = base::lossy_utf8(resource_dir.value_or(""));
  out["script"] = base::lossy_utf8(extension_host::exthost_script_path(resource_dir));
  out["webviewPort"] = port;
  return out;
}

}  // namespace

void register_extension_pages_commands(core::CommandTable& table) {
  table.add(bind_command("exthost_page_set", CommandMode::Task, {"handle", "html", "roots", "extensionId"},
                         &exthost_page_set));
  table.add(bind_command("exthost_page_remove", CommandMode::Task, {"handle"}, &exthost_page_remove));
  table.add(bind_command("exthost_paths", CommandMode::Task, {}, &exthost_paths));
}

}  // namespace zolt::commands
