// Starting a language server as a session: its process in a group of its own, its three threads and
// its entry in the registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "lsp/lsp_catalogue.h"
#include "lsp/lsp_events.h"
#include "lsp/lsp_session.h"

namespace zolt::lsp {

struct LspStarted {
  // The started program's path as text.
  std::string command;
  std::uint32_t session = 0;
};

// Starts the program of `info` in `folder` with the whole environment `env` ("NAME=value" entries)
// and registers the session. A start that fails leaves nothing registered and nothing running.
Result<LspStarted> lsp_spawn(const std::shared_ptr<LspRegistry>& registry, const LspServerInfo& info,
                             const std::string& folder, LspEventSink sink, std::vector<std::string> env);

}  // namespace zolt::lsp
