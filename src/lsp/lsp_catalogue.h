// The language servers the program knows: how to find each one's program and how to install it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zolt::lsp {

// One way to run a server: a bare program name and its arguments.
struct LspCandidate {
  std::string_view program;
  std::vector<std::string_view> args;
};

struct LspServerSpec {
  std::string_view id;
  std::string_view name;
  std::vector<std::string_view> languages;
  // Alternative programs, most preferred first.
  std::vector<LspCandidate> candidates;
  std::string_view install_hint;
  // Normally installed with npm, so a project's node_modules/.bin is searched too.
  bool npm = false;
};

// The five known servers, in the order every listing answers them.
std::span<const LspServerSpec> lsp_catalogue();

// The entry whose id equals `id` exactly, or none.
const LspServerSpec* find_lsp_server(std::string_view id);

// A catalogue entry with the program found for it (none when no candidate was found).
struct LspServerInfo {
  std::string id;
  std::string name;
  std::vector<std::string> languages;
  // The found path as text (invalid UTF-8 shown as U+FFFD), and the path itself for starting it.
  std::optional<std::string> command;
  std::optional<std::string> program;
  std::vector<std::string> args;
  std::string install_hint;
};

// {"id", "name", "languages", "command", "args", "installHint"} in that order.
Json lsp_server_info_json(const LspServerInfo& info);

}  // namespace zolt::lsp
