/*
 * Holds the fixed table of servers and turns a resolved entry into JSON. The table is built once,
 * on first use, and its texts are string literals, so the span and the pointers handed out stay
 * valid while the program runs. Callers walk the whole table or pick an entry by id;
 * lsp_resolve_command then fills an LspServerInfo from it.
 */
#include "lsp/lsp_catalogue.h"

#include <array>

namespace zolt::lsp {

namespace {

const std::array<LspServerSpec, 5>& catalogue() {
  // The number of entries is part of the type, here and in the function's return type, so a
  // further server needs both changed.
  static const std::array<LspServerSpec, 5> entries = {
      LspServerSpec{"typescript",
                    "TypeScript / JavaScript",
                    {"typescript", "javascript"},
                    {{"typescript-language-server", {"--stdio"}}},
                    "npm install -g typescript-language-server typescript",
                    true},
      LspServerSpec{"rust",
                    "Rust (rust-analyzer)",
                    {"rust"},
                    {{"rust-analyzer", {}}},
                    "rustup component add rust-analyzer",
                    false},
      LspServerSpec{"python",
                    "Python",
                    {"python"},
                    {{"pyright-langserver", {"--stdio"}}, {"basedpyright-langserver", {"--stdio"}}, {"pylsp", {}}},
                    "npm install -g pyright   (or: pip install python-lsp-server)",
                    true},
      LspServerSpec{"go", "Go (gopls)", {"go"}, {{"gopls", {}}}, "go install golang.org/x/tools/gopls@latest", false},
      LspServerSpec{"cpp",
                    "C / C++ (clangd)",
                    {"c", "cpp"},
                    {{"clangd", {}}},
                    "Install LLVM (winget install LLVM.LLVM) or the clangd release",
                    false},
  };
  return entries;
}

}  // namespace

std::span<const LspServerSpec> lsp_catalogue() {
  return catalogue();
}

const LspServerSpec* find_lsp_server(std::string_view id) {
  for (const auto& entry : catalogue()) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

Json lsp_server_info_json(const LspServerInfo& info) {
  Json out = Json::object();
  out["id"] = info.id;
  out["name"] = info.name;
  out["languages"] = info.languages;
  // Only the displayable text goes out; `program`, whose bytes need not be valid UTF-8, is left
  // out.
  out["command"] = optional_json(info.command);
  out["args"] = info.args;
  out["installHint"] = info.install_hint;
  return out;
}

}  // namespace zolt::lsp
