/*
 * Writes session trace lines through one trace file object, made on first use and shared
 * afterwards; with the trace off, nothing is formatted.
 */
#include "lsp/lsp_trace.h"

#include <fmt/format.h>

#include "base/trace_file.h"

namespace zolt::lsp {

namespace {

const base::TraceFile& trace_file() {
  static const base::TraceFile file("ZOLT_LSP_TRACE");
  return file;
}

}  // namespace

bool lsp_trace_on() { return trace_file().on(); }

void lsp_trace(std::uint32_t session, std::string_view stage, std::string_view detail) {
  if (!trace_file().on()) return;
  trace_file().line(fmt::format("{}", session), stage, detail);
}

}  // namespace zolt::lsp
