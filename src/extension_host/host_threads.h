// The threads of a running extension host: the connection writer and reader, and the readers of
// what the host prints. All are detached; none holds a lock while it waits on the host.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "base/unique_fd.h"
#include "extension_host/host_events.h"
#include "extension_host/host_process.h"
#include "lsp/buffered_fd_reader.h"
#include "lsp/frame_queue.h"

namespace zolt::extension_host {

// A printed line longer than this is cut (at a character boundary) before it is logged.
inline constexpr std::size_t kMaxHostLogLineBytes = 4000;
// The connection reader's buffer.
inline constexpr std::size_t kConnectionBufferBytes = 262144;

// The first lines the host writes to standard error, kept while a start is under way so that a failed
// start can say why; `ended` once the stream has ended.
struct StartErrors {
  void add(const std::string& line);
  void end();
  // The text so far, after waiting at most `wait_ms` for the stream's end.
  std::string text(std::int64_t wait_ms);

  std::mutex mutex;
  std::condition_variable changed;
  std::string lines;
  bool ended = false;
};

// "zolt-exthost-in": writes each queued frame whole; at the queue's end or the first write error the
// connection is shut down in both directions, which ends the connection reader.
void exthost_write_loop(std::shared_ptr<base::UniqueFd> connection, std::shared_ptr<lsp::FrameQueue> queue,
                        std::shared_ptr<std::atomic<std::size_t>> queued_bytes);

// "zolt-exthost-out": hands each framed message to the sink as a message event until the stream ends
// or breaks; then no more input is taken, the host gets `exit_wait_ms` to exit, and the exit event follows.
// `reader` may hold bytes already read ahead during the handshake.
void exthost_read_loop(std::shared_ptr<base::UniqueFd> connection, lsp::BufferedFdReader reader,
                       std::shared_ptr<ExtHostProcess> host, SinkHandle sink, std::int64_t exit_wait_ms);

// "zolt-exthost-stdout" / "zolt-exthost-stderr": one log event per printed line, cut to 4,000 bytes;
// stops at the end, a read error or a line that is not UTF-8. `errors`, when given, keeps a copy.
void exthost_read_lines(base::UniqueFd stream, SinkHandle sink, std::shared_ptr<StartErrors> errors);

}  // namespace zolt::extension_host
