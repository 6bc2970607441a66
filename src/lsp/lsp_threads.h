// The three threads of a language server session: the input writer, the output reader and the error
// reader. All three are detached; none holds a lock while it waits on the server.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "lsp/buffered_fd_reader.h"
#include "lsp/frame_queue.h"
#include "lsp/lsp_events.h"
#include "lsp/lsp_session.h"

namespace zolt::lsp {

// Writes each queued frame whole to the server's input; stops at the first write error or when the
// queue closes, then closes the queue and the server's input.
void run_input_writer(std::uint32_t session, base::UniqueFd input, std::shared_ptr<FrameQueue> queue,
                      std::shared_ptr<std::atomic<std::size_t>> queued_bytes);

// Reads framed messages until the end of the stream or a protocol error, then removes the session
// from the registry, waits for the server to end and sends the one exit event.
void run_output_reader(std::shared_ptr<LspRegistry> registry, std::shared_ptr<LspSession> session, int pidfd,
                       base::UniqueFd output, LspEventSink sink);

// Sends each standard-error line as a log event until the end of the stream, a read error or a line
// that is not UTF-8.
void run_error_reader(base::UniqueFd errors, LspEventSink sink);

// The line cut to at most `limit` bytes without splitting a character.
std::string cut_log_line(std::string line, std::size_t limit = kMaxLspLogLineBytes);

// One line of a child's log output, without its line end and cut to `limit` bytes; only the start of a
// long line is kept, but the whole line is checked to be UTF-8. Nothing at a read error, an empty end of
// the stream or a line that is not UTF-8; `last` is set when the stream ended after this line.
struct LogLine {
  std::string text;
  bool last = false;
};
std::optional<LogLine> read_log_line(BufferedFdReader& reader, std::size_t limit);

}  // namespace zolt::lsp
