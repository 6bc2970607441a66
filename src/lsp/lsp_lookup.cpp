/*
 * Finds a server's program by testing candidate names in a list of folders built from the project
 * and the environment. The first regular file wins and fills in the command, the path and the
 * arguments; without one, the result keeps only the descriptive fields.
 */
#include "lsp/lsp_lookup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "base/unicode.h"

namespace zolt::lsp {

namespace {

void add_variable_folders(std::vector<std::string>& folders, const char* name) {
  const char* value = std::getenv(name);
  if (!value) return;
  std::string_view rest(value);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view piece = rest.substr(0, colon);
    // From ":/usr/bin:bin" only "/usr/bin" is kept.
    if (!piece.empty() && piece.front() == '/') folders.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
}

bool is_regular_file(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> lsp_search_folders(const LspServerSpec& spec, const std::optional<std::string>& root) {
  std::vector<std::string> folders;
  if (root && spec.npm) folders.push_back(*root + (root->ends_with('/') ? "" : "/") + "node_modules/.bin");
  add_variable_folders(folders, "ZOLT_LSP_PATH");
  add_variable_folders(folders, "PATH");
  return folders;
}

LspServerInfo lsp_resolve_command(const LspServerSpec& spec, const std::optional<std::string>& root) {
  LspServerInfo info;
  info.id = spec.id;
  info.name = spec.name;
  for (const auto language : spec.languages) info.languages.emplace_back(language);
  info.install_hint = spec.install_hint;
  const auto folders = lsp_search_folders(spec, root);
  // Candidates form the outer loop, so preference beats folder order: pyright-langserver in the
  // last PATH folder wins over pylsp in the first.
  for (const auto& candidate : spec.candidates) {
    for (const auto& folder : folders) {
      std::string path = folder + (folder.ends_with('/') ? "" : "/") + std::string(candidate.program);
      if (!is_regular_file(path)) continue;
      // Must come before the next line, which moves `path` away.
      info.command = base::lossy_utf8(path);
      info.program = std::move(path);
      for (const auto arg : candidate.args) info.args.emplace_back(arg);
      return info;
    }
  }
  return info;
}

}  // namespace zolt::lsp
