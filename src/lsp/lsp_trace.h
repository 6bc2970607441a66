// Stage timing lines of the language-server path: with ZOLT_LSP_TRACE naming a file, each stage a
// session passes (start, frames queued and written, messages read) appends one line to it, with the
// wall-clock time in milliseconds, so a harness can set them beside the page's own stage times.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolt::lsp {

// Whether the stages are being traced (ZOLT_LSP_TRACE is set and its file could be opened); read once.
bool lsp_trace_on();

// Appends "<epoch ms> <session> <stage> <detail>" when the trace is on; the detail is cut to its
// first 80 bytes with line ends made blanks, enough to tell one message from another.
void lsp_trace(std::uint32_t session, std::string_view stage, std::string_view detail = {});

}  // namespace zolt::lsp
