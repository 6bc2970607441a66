// Finding a language server's program: the project's node_modules/.bin for npm servers, then the
// folders of ZOLT_LSP_PATH, then those of PATH, searched afresh on every call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lsp/lsp_catalogue.h"

namespace zolt::lsp {

// The folders searched for `spec`, in order. Empty and relative entries of the variables are left
// out: a program must never be taken from whatever the current folder happens to be.
std::vector<std::string> lsp_search_folders(const LspServerSpec& spec, const std::optional<std::string>& root);

// The first candidate (in catalogue order) found in any folder (in list order) as a regular file
// after following links; execute permission is left to the start to report. Never fails.
LspServerInfo lsp_resolve_command(const LspServerSpec& spec, const std::optional<std::string>& root);

}  // namespace zolt::lsp
